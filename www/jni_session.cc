// The api sessions of the Java natives: the handle lifecycle, logon, logoff, password change,
// single-node logon mode and cancel. Each session is a gateway SESSION record that lives in
// the library's table between calls, found again by its handle on every call.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "vekcmsrv.h"
#include "vekjni.h"
#include "vekweb.h"
#include "vekweb_msgs.h"

using vek::jni::Log;

namespace {

// The entry and exit markers of a native in the gateway log.
struct Markers {
  const char* name;
  Markers(const char* native, jint handle) : name(native) {
    Log("%s  <----------------------", name);
    Log("session_int=%d", static_cast<int>(handle));
  }
  void Exit(const char* step) const { Log("%s  %s ---------------------->", name, step); }
  void Invalid() const { Log("%s  999 ----->", name); }
};

// The message of a value that does not fit its SESSION field: the value (a password never
// shown), the argument it came in, and the longest text the field holds.
void TooLong(JNIEnv* env, jobject result, SESSION* s, const char* native, const std::string& value,
             const char* argument, size_t field_size) {
  const std::string shown = std::strstr(argument, "password") != nullptr ? "********" : value;
  const std::string max = std::to_string(field_size - 1);
  CsvMsgData inserts[3] = {{const_cast<char*>(shown.c_str()), CSV_STRING},
                           {const_cast<char*>(argument), CSV_STRING},
                           {const_cast<char*>(max.c_str()), CSV_STRING}};
  // "'%1' is invalid for '%2'.  A maximum of %3 character(s) may be entered."
  vek::jni::SetReturnCodeAndMessage(env, result, s, 453, inserts, 3);
  Log("%s: '%s' is longer than %s bytes", native, argument, max.c_str());
}

// A value converted to the configured code page, checked against its field.
struct Value {
  std::string text;
  bool fits;
};
Value Take(JNIEnv* env, SESSION* s, jstring from, size_t field_size, const char* failure) {
  Value v;
  v.text = vek::jni::JavaToConfigured(env, s, from, failure).value_or("");
  v.fits = v.text.size() < field_size && v.text.find('\0') == std::string::npos;
  return v;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiInitialize(JNIEnv*, jobject) {
  Log("%s", "apiInitialize  <----------------------");
  // From the first api session on, no request of this process keeps documents in the cache.
  Config.bDocCaching = false;
  SESSION* s = new (std::nothrow) SESSION();
  if (s == nullptr) return 0;
  const int32_t handle = vek::jni::AddSession(s);
  if (handle == 0) delete s;
  Log("session_int=%d", static_cast<int>(handle));
  Log("%s", "apiInitialize  001 ---------------------->");
  return handle;
}

JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiTerminate(JNIEnv*, jobject,
                                                                         jint session) {
  const Markers m("apiTerminate", session);
  SESSION* s = vek::jni::RemoveSession(session);
  if (s == nullptr) {
    m.Invalid();
    return;
  }
  vek::jni::FreeApiSession(s);
  m.Exit("001");
}

JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiSetAppName(JNIEnv* env, jobject,
                                                                          jint session,
                                                                          jstring appName) {
  const Markers m("apiSetAppName", session);
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    m.Invalid();
    return;
  }
  const std::optional<std::string> name = vek::jni::Utf8(env, appName);
  char* copy = name ? strdup(name->c_str()) : nullptr;
  if (name && copy == nullptr) {
    Log("%s", "apiSetAppName: no memory for the name");
    return;
  }
  std::free(s->cgi.SCRIPT_NAME);
  s->cgi.SCRIPT_NAME = copy;
  m.Exit("001");
}

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiLogon(
    JNIEnv* env, jobject, jint session, jstring server, jstring user, jstring password,
    jint connect_type, jint port, jstring local_dir, jobject result) {
  const Markers m("apiLogon", session);
  if (server == nullptr || user == nullptr || password == nullptr) return -1;
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    vek::jni::InvalidSession(env, result);
    m.Invalid();
    return 1;
  }
  const Value srv = Take(env, s, server, sizeof s->szServer, "Util_Convert failure apiLogon() 001");
  const Value usr = Take(env, s, user, sizeof s->szUser, "Util_Convert failure apiLogon() 002");
  Value pwd = Take(env, s, password, sizeof s->szPassword, "Util_Convert failure apiLogon() 003");
  std::optional<Value> dir;
  if (local_dir != nullptr)
    dir = Take(env, s, local_dir, sizeof s->szLocalDir, "Util_Convert failure apiLogon() 003A");
  // A value longer than its field is refused as a whole: a cut name or password would log on
  // as someone else, or fail for a reason the caller cannot see.
  const struct {
    const Value* v;
    const char* argument;
    size_t size;
  } fields[] = {{&srv, "server", sizeof s->szServer},
                {&usr, "user", sizeof s->szUser},
                {&pwd, "password", sizeof s->szPassword},
                {dir ? &*dir : nullptr, "local_dir", sizeof s->szLocalDir}};
  for (const auto& f : fields) {
    if (f.v != nullptr && !f.v->fits) {
      TooLong(env, result, s, "apiLogon", f.v->text, f.argument, f.size);
      explicit_bzero(pwd.text.data(), pwd.text.size());
      m.Exit("003");
      return 1;
    }
  }
  vek::jni::CopyField(s->szServer, sizeof s->szServer, srv.text);
  vek::jni::CopyField(s->szUser, sizeof s->szUser, usr.text);
  vek::jni::CopyField(s->szPassword, sizeof s->szPassword, pwd.text);
  explicit_bzero(pwd.text.data(), pwd.text.size());
  if (dir) vek::jni::CopyField(s->szLocalDir, sizeof s->szLocalDir, dir->text);
  s->cConnectType = static_cast<char>(connect_type & 0xFF);
  s->iPort = port;

  // Each request gets its own connection, closed after it; data may be compressed.
  CsvSetServerDisconnectMode(nullptr, 1);
  CsvSetServerCompressionMode(nullptr, 1, 0, 0);
  CsvServer* record = nullptr;
  const CsvRtn rtn = CsvLogon(s->szServer, s->szServer, s->szUser, s->szPassword, s->cConnectType,
                              s->iPort, s->szLocalDir, &record);
  if (const std::shared_ptr<std::mutex> lock = vek::jni::RecordLock(session);
      record != nullptr && lock != nullptr) {
    const std::lock_guard<std::mutex> hold(*lock);
    s->csv.pServer = record;
  }
  if (rtn.RC == CSV_RC_OKAY) {
    m.Exit("001");
    return 0;
  }
  vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
  Log("apiLogon  002 -[%d][%s]-------->", static_cast<int>(rtn.RC),
      rtn.Msg.pOverrideText != nullptr ? rtn.Msg.pOverrideText : "");
  return 1;
}

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiLogoff(JNIEnv* env, jobject,
                                                                      jint session,
                                                                      jobject result) {
  const Markers m("apiLogoff", session);
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    vek::jni::InvalidSession(env, result);
    m.Invalid();
    return 1;
  }
  const std::shared_ptr<std::mutex> lock = vek::jni::RecordLock(session);
  std::unique_lock<std::mutex> hold;
  if (lock != nullptr) hold = std::unique_lock<std::mutex>(*lock);
  if (s->csv.pServer != nullptr && CsvLoggedOn(s->csv.pServer)) {
    CsvLogoff(s->csv.pServer, 0);
    s->csv.pServer = nullptr;
    s->csv.pFolder = nullptr;
    s->csv.pDoc = nullptr;
  }
  m.Exit("001");
  return 0;
}

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiChgPwd(JNIEnv* env, jobject,
                                                                      jint session,
                                                                      jstring new_password,
                                                                      jobject result) {
  const Markers m("apiChgPwd", session);
  if (new_password == nullptr) return -1;
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    vek::jni::InvalidSession(env, result);
    m.Invalid();
    return 1;
  }
  Value pwd = Take(env, s, new_password, sizeof s->szPassword, "Util_Convert failure apiChgPwd()");
  if (!pwd.fits) {
    TooLong(env, result, s, "apiChgPwd", pwd.text, "new_password", sizeof s->szPassword);
    explicit_bzero(pwd.text.data(), pwd.text.size());
    m.Exit("003");
    return 1;
  }
  // Without a logon there is no server to change the password at: client services would
  // answer such a call as a success, and the session would then hold a password that the
  // server never took.
  if (s->csv.pServer == nullptr) {
    explicit_bzero(pwd.text.data(), pwd.text.size());
    vek::jni::InvalidSession(env, result);
    m.Exit("004");
    return 1;
  }
  const CsvRtn rtn =
      CsvChangePassword(s->csv.pServer, s->szPassword, pwd.text.c_str(), pwd.text.c_str());
  if (rtn.RC != CSV_RC_OKAY) {
    explicit_bzero(pwd.text.data(), pwd.text.size());
    vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
    m.Exit("002");
    return 1;
  }
  vek::jni::CopyField(s->szPassword, sizeof s->szPassword, pwd.text);
  explicit_bzero(pwd.text.data(), pwd.text.size());
  m.Exit("001");
  return 0;
}

JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiSetSingleNodeLogin(JNIEnv*, jobject,
                                                                                  jint session,
                                                                                  jint snl) {
  const Markers m("apiSetSingleNodeLogin", session);
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    m.Invalid();
    return;
  }
  const auto mode = static_cast<CsvBool>(snl & 0xFF);
  Log("setMode: single node logon = %d", static_cast<int>(mode));
  CsvSetServerSingleNodeLogin(s->csv.pServer, mode);
  m.Exit("001");
}

JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_cancel(JNIEnv*, jobject, jint session) {
  const Markers m("cancel", session);
  const std::shared_ptr<std::mutex> lock = vek::jni::RecordLock(session);
  if (lock == nullptr) {
    m.Invalid();
    return;
  }
  const std::lock_guard<std::mutex> hold(*lock);
  // Found again under the lock: an apiTerminate may have taken it out meanwhile.
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    m.Invalid();
    return;
  }
  if (s->csv.pServer != nullptr) CsvCancelOperation(s->csv.pServer);
  m.Exit("001");
}

}  // extern "C"
