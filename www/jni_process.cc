// The process entries of the Java natives: initialize and terminate (once each per process),
// main (one web request, as the CGI program runs it, its response handed to a Java result
// object) and the gateway's coder.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "arcmsgs.h"
#include "arcos.h"
#include "vekcmsrv.h"
#include "vekiconv.h"
#include "vekjni.h"
#include "vekweb.h"
#include "vekweb_cache.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_iconv.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

using vek::jni::Check;
using vek::jni::Local;
using vek::jni::Log;

namespace {

// A request record and what it owns, released together.
struct RequestRecord {
  // Null until main allocates the record, so the destructor has nothing to do when that allocation
  // fails.
  SESSION* s = nullptr;
  RequestRecord() = default;
  RequestRecord(const RequestRecord&) = delete;
  RequestRecord& operator=(const RequestRecord&) = delete;
  ~RequestRecord() {
    if (s == nullptr) return;
    // Needs the session still alive, so it runs before anything is released and well before the
    // record itself is deleted.
    VekWebP_FreeIconvHandles(s);
    // The strings go back through free and the objects below through delete. A new owned field
    // must use the call that matches its allocation. Copying is disabled above because two holders
    // would release the same pointers twice.
    std::free(s->pszFunction);
    std::free(s->pszFrame);
    std::free(s->pszDateFmt);
    std::free(s->pszHtmlTag);
    delete s->pQueryList;
    delete s->pJEXCookieQueryList;
    delete s->pIECookieQueryList;
    delete s->pOutDrv;
    std::free(s->cgi.SCRIPT_NAME);
    delete s;
  }
};

// The text of a Java string argument in the form the gateway reads (UTF-8, unconverted);
// nothing for null.
std::optional<std::string> Text(JNIEnv* env, jstring s) { return vek::jni::Utf8(env, s); }

// Borrows from the optional, so the caller must keep that alive while the pointer is in use. An
// absent text becomes null, which stays distinct from an empty string.
const char* Ptr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

void ReleaseProcessConverters() {
  for (ArcIconvHandle** h : {&Config.pIconvHandleFrom1208, &Config.pIconvHandleTo1208,
                             &Config.pIconvHandleFrom1200, &Config.pIconvHandleTo1200}) {
    // Null marks a converter that was never made or is already released. Clearing each slot
    // afterwards makes a second pass skip it.
    if (*h != nullptr) ArcICONV_Term(*h);
    *h = nullptr;
  }
}

// Hands the driver's headers and body to the result object.
void Deliver(JNIEnv* env, jobject result, jclass cls, jmethodID set_header, OutputDriver* drv) {
  // A failed method lookup costs only the headers; the body is still delivered below.
  if (set_header != nullptr) {
    for (size_t i = 0; i < drv->getNumHttpHeaders(); ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      drv->getHttpHeader(i, &name, &value);
      // A header lacking its name or value is skipped and the loop goes on with the next one.
      if (name == nullptr || value == nullptr) continue;
      Local<jstring> jname(env, vek::jni::NewString(env, nullptr, name, vek::jni::kUtf8,
                                                    "VekWebInterface_main 001"));
      Local<jstring> jvalue(env, vek::jni::NewString(env, nullptr, value, vek::jni::kUtf8,
                                                     "VekWebInterface_main 001"));
      if (!jname || !jvalue) continue;
      env->CallVoidMethod(result, set_header, jname.get(), jvalue.get());
      // The result is not used, so a setter that throws for one header does not end the loop.
      Check(env, "VekWebInterface_main 001");
    }
  }
  char* body = nullptr;
  size_t length = 0;
  drv->getData(&body, &length);
  // The buffer from getData belongs to this function, and the holder frees it on each return path
  // below.
  std::unique_ptr<char, decltype(&std::free)> own(body, &std::free);
  // With an empty body the result's data field is left as it was, not set to an empty array.
  if (body == nullptr || length == 0) return;
  jfieldID data = vek::jni::Field(env, cls, "data", "[B", "VekWebInterface_main 002");
  if (data == nullptr) return;
  // Java array lengths are signed 32-bit: 2147483647 bytes still pass, while 2147483648 would turn
  // negative in the casts below.
  if (length > static_cast<size_t>(INT32_MAX)) {
    Log("%s", "VekWebInterface_main: the response is too large for a Java array");
    return;
  }
  Local<jbyteArray> bytes(env, env->NewByteArray(static_cast<jsize>(length)));
  // A failed allocation shows up as a pending exception, a null array or both, so both are tested
  // before the copy.
  if (Check(env, "VekWebInterface_main 003") || !bytes) return;
  env->SetByteArrayRegion(bytes.get(), 0, static_cast<jsize>(length),
                          reinterpret_cast<const jbyte*>(body));
  if (Check(env, "VekWebInterface_main 003")) return;
  env->SetObjectField(result, data, bytes.get());
  if (Check(env, "VekWebInterface_main 004")) return;
  bytes.reset();
  Check(env, "VekWebInterface_main 005");
}

// Shared by encodeString and decodeString. A null argument or a null from the coder gives a null
// result. Input and output are passed as C strings without a length, and the coder's buffer is
// freed once the Java string has been made from it.
jstring Code(JNIEnv* env, jstring str, bool encode, const char* label) {
  const std::optional<std::string> text = Text(env, str);
  if (!text) return nullptr;
  Base64 coder;
  char* out = encode ? coder.encode(text->c_str()) : coder.decode(text->c_str());
  if (out == nullptr) return nullptr;
  jstring s = vek::jni::NewString(env, nullptr, out, vek::jni::kUtf8, label);
  std::free(out);
  return s;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_initialize(JNIEnv* env, jobject,
                                                                       jstring config_dir,
                                                                       jint code_page) {
  // The setup calls below take a session as well as the configuration. No request exists yet, so
  // an empty one stands in and is dropped on return.
  std::unique_ptr<SESSION> scratch(new (std::nothrow) SESSION());
  if (!scratch) return 6;
  std::unique_ptr<OutputDriver> drv(new (std::nothrow) OutputDriver(&Config, scratch.get()));
  if (!drv) return 5;
  // Only lent here: drv keeps ownership, unlike in RequestRecord, whose destructor deletes the
  // driver.
  scratch->pOutDrv = drv.get();
  // The scratch record's converters go with it.
  struct Release {
    // Declared after scratch and drv, so it is destroyed first, while the session it points to
    // still exists.
    SESSION* s;
    ~Release() { VekWebP_FreeIconvHandles(s); }
  } release{scratch.get()};

  // Without a directory there is no configuration to read.
  const std::optional<std::string> dir = Text(env, config_dir);
  // The null test comes first so that dir is not dereferenced when absent; either case returns 3.
  if (!dir ||
      VekWeb_InitConfig(&Config, scratch.get(), dir->c_str(), "vekweb.ini", nullptr, false) != 0) {
    Log("%s", "initialize: VekWeb_InitConfig failed!");
    return 3;
  }
  // The driver was built before the configuration was read, so it gets the code page only now.
  drv->setInputCP(static_cast<uint32_t>(Config.iCodepage));
  Log("VekWebInterface() Locale dir = %s", Config.szLocaleDir);
  Log("VekWebInterface() Language   = %s", Config.szLanguage);

  // Depends on the locale directory and language that VekWeb_InitConfig has just filled in.
  if (ArcMSGS_Init(Config.szLocaleDir, Config.szLanguage) != 0) {
    Log("%s", "initialize: ArcMSGS_Init failed!");
    return 2;
  }
  if (ArcICONV_Startup(&pWWWIconvStartupHandle, Config.szLocaleDir) != ARCICONV_OKAY) {
    // Null tells terminate that there is nothing to shut down.
    pWWWIconvStartupHandle = nullptr;
    Log("%s", "initialize: ArcICONV_Startup failed!");
    return 1;
  }
  // The first two converters run between 1208 and the configured page, one each way; the other two
  // do the same for 1200 and 1208. Failure of one does not stop the rest or the start.
  const auto cp = static_cast<ArcIconvCP>(Config.iCodepage);
  // A converter that cannot be made is simply absent.
  if (ArcICONV_Init(pWWWIconvStartupHandle, 1208, cp, &Config.pIconvHandleFrom1208) !=
      ARCICONV_OKAY)
    Config.pIconvHandleFrom1208 = nullptr;
  if (ArcICONV_Init(pWWWIconvStartupHandle, cp, 1208, &Config.pIconvHandleTo1208) != ARCICONV_OKAY)
    Config.pIconvHandleTo1208 = nullptr;
  if (ArcICONV_Init(pWWWIconvStartupHandle, 1200, 1208, &Config.pIconvHandleFrom1200) !=
      ARCICONV_OKAY)
    Config.pIconvHandleFrom1200 = nullptr;
  if (ArcICONV_Init(pWWWIconvStartupHandle, 1208, 1200, &Config.pIconvHandleTo1200) !=
      ARCICONV_OKAY)
    Config.pIconvHandleTo1200 = nullptr;

  if (!CS_Init(&Config, scratch.get(), code_page)) {
    // This shares return code 1 with a failed ArcICONV_Startup, so the log line is what tells the
    // two apart.
    Log("%s", "initialize: CS_Init failed!");
    return 1;
  }
  // Client services clear their exits when they start: the gateway's comes after.
  CsvSetResGrpDestructExit(CS_ResGrpDestructExit);
  Log("initialize: entering, version '%s'", Config.pszVersion != nullptr ? Config.pszVersion : "");
  return 0;
}

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_terminate(JNIEnv*, jobject) {
  // Client services stop first, while the mutexes, coder and converters released below still
  // exist.
  CsvTerm();
  if (Config.thread_mutex != nullptr) ArcOS_DestroyMutex(Config.thread_mutex);
  if (Config.resource_mutex != nullptr) ArcOS_DestroyMutex(Config.resource_mutex);
  Config.thread_mutex = Config.resource_mutex = nullptr;
  delete Config.pBase64;
  Config.pBase64 = nullptr;
  std::free(Config.pIniFileBuf);
  Config.pIniFileBuf = nullptr;
  // The converters were made from the startup handle, so they are terminated before it is shut
  // down.
  ReleaseProcessConverters();
  if (pWWWIconvStartupHandle != nullptr) ArcICONV_Shutdown(pWWWIconvStartupHandle);
  pWWWIconvStartupHandle = nullptr;
  return 0;
}

JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_main(
    JNIEnv* env, jobject, jstring query_string, jstring script_name, jstring http_user_agent,
    jstring http_cookie, jobject result) {
  // Without the class the request is still processed, but its response is not delivered.
  Local<jclass> cls(env, vek::jni::ClassOf(env, result, "VekWebInterface_main 000"));
  jmethodID set_header =
      vek::jni::Method(env, cls.get(), "setHttpHeader", "(Ljava/lang/String;Ljava/lang/String;)V",
                       "VekWebInterface_main 000");

  // These copies live until main returns, so the pointers given to VekWeb_InitSession stay valid
  // throughout processing.
  const std::optional<std::string> query = Text(env, query_string);
  const std::optional<std::string> script = Text(env, script_name);
  const std::optional<std::string> agent = Text(env, http_user_agent);
  const std::optional<std::string> cookie = Text(env, http_cookie);

  // From here each return releases whatever the record holds by then, including a session without
  // a driver.
  RequestRecord record;
  record.s = new (std::nothrow) SESSION();
  if (record.s == nullptr) {
    Log("%s", "VekWebInterface_main: pSession vek_calloc() failed!");
    return;
  }
  record.s->pOutDrv = new (std::nothrow) OutputDriver(&Config, record.s);
  if (record.s->pOutDrv == nullptr) {
    Log("%s", "VekWebInterface_main: new OutputDriver failed!");
    return;
  }

  // Tests for a null query only; an empty string goes on to VekWeb_InitSession.
  if (!query) {
    // No request text: the page that says so, as the CGI program answers one without it.
    CmGuiIssueMessage(&Config, record.s, 1, 507, 2, nullptr, 0);
  } else if (VekWeb_InitSession(&Config, record.s, query->c_str(), Ptr(script), Ptr(agent),
                                Ptr(cookie)) == 0) {
    VekWeb_ProcessRequest(&Config, record.s);
  } else {
    // Control still reaches Deliver, so whatever the driver holds after the failure is handed
    // over.
    Log("%s", "VekWebInterface_main: InitSession: failed!");
  }

  // Must run before record goes out of scope, because its destructor deletes the driver being
  // read.
  if (cls) Deliver(env, result, cls.get(), set_header, record.s->pOutDrv);
  cls.reset();
  Check(env, "VekWebInterface_main 006");
}

JNIEXPORT jstring JNICALL Java_com_zel_vumo_xq_VekWebInterface_encodeString(JNIEnv* env, jobject,
                                                                            jstring str) {
  return Code(env, str, true, "VekWebInterface_encodeString 001");
}

JNIEXPORT jstring JNICALL Java_com_zel_vumo_xq_VekWebInterface_decodeString(JNIEnv* env, jobject,
                                                                            jstring str) {
  return Code(env, str, false, "VekWebInterface_decodeString 001");
}

}  // extern "C"
