// The Java natives of documents: one gateway document function run inside an api session
// (api), what a document id says (note status, type, location and values), the large-object
// counters of the last retrieval, the bulk retrieval that streams many documents to the
// folder object's callbacks, the storing of a file as a new document, and the server's
// printer list.
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arcos_scoped.h"
#include "vekcmsrv.h"
#include "vekjni.h"
#include "vekjni_api.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_escape.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_seal.h"

using vek::jni::Check;
using vek::jni::Local;
using vek::jni::Log;

namespace {

// RunFunction issues this message with the unmatched function name as its one insert; a request
// that names no function gives an empty insert.
constexpr int32_t kMsgFunctionNotFound = 509;

// Builds a return record for failures found on this side of client services, such as a lost piece,
// an empty value array or a file that does not open. They then go through the same
// SetReturnCodeAndMessage path as a record from client services. The braces zero the other fields
// first, so no stray data travels with the message.
CsvRtn Rtn(CsvRC rc, CsvMsgID id) {
  CsvRtn rtn{};
  rtn.RC = rc;
  rtn.Msg.ID = id;
  return rtn;
}

// The comparison is exact and case-sensitive. A null short_name means the function has no short
// form. f must not be null, which is why RunFunction puts an empty string in place of a missing
// function name.
bool Is(const char* f, const char* long_name, const char* short_name) {
  return std::strcmp(f, long_name) == 0 ||
         (short_name != nullptr && std::strcmp(f, short_name) == 0);
}

// A document id text from Java as client services read it: percent escapes removed, then
// converted to the configured code page.
std::optional<std::string> DocIdText(JNIEnv* env, SESSION* s, jstring doc_id, const char* failure) {
  // Both an unreadable Java string and a failed code page conversion end as nullopt. The callers
  // treat that as an id for which no hit can be restored.
  std::optional<std::string> utf8 = vek::jni::Utf8(env, doc_id);
  if (!utf8) return std::nullopt;
  remove_escape(utf8->data());
  // remove_escape shortens the text inside the string's own buffer, so the string still has its
  // old length. With the five characters A%20B the buffer holds three and a terminator afterwards;
  // the resize cuts the leftover tail before the conversion reads it.
  utf8->resize(std::strlen(utf8->c_str()));
  return vek::jni::ToConfigured(s, *utf8, failure);
}

// The values of the display criteria for a hit, as a new String[].
jobjectArray HitValues(JNIEnv* env, SESSION* s, CsvFolder* f, CsvHit* hit, const char* label) {
  Local<jclass> string_class(env, vek::jni::FindClass(env, "java/lang/String", label));
  if (!string_class) return nullptr;
  jobjectArray arr = env->NewObjectArray(f->NumDisplayCrit, string_class.get(), nullptr);
  if (Check(env, label) || arr == nullptr) return nullptr;
  for (CsvNum i = 0; i < f->NumDisplayCrit; ++i) {
    const char* v = CsvGetHitValue(s->csv.pServer, f, hit, f->DisplayOrder[i]);
    Log("Value[%d]= '%s'", static_cast<int>(i), v != nullptr ? v : "");
    Local<jstring> t(env, vek::jni::NewStringFromConfigured(env, s, v != nullptr ? v : "", label));
    // When the text could not be made into a Java string, t is null and the element is null too.
    // The later values keep their positions.
    env->SetObjectArrayElement(arr, i, t.get());
    Check(env, label);
  }
  return arr;
}

// The cookie text through which the session set-up of an api request reads the session's
// own logon: the values as the set-up reads them back (URL-escaped, the server and user
// coded when the request's cookie encoding is on, the password sealed).
std::string LogonCookie(SESSION* s, const char* query) {
  bool coded = Config.bEncryptCookies;
  if (query != nullptr) {
    Parse q(&Config, s, query);
    // The request's own setting wins over the configuration, but just for the exact texts 1 and 0;
    // another value leaves the configured choice standing. getItem hands over a copy that is freed
    // here.
    if (char* v = q.getItem("_encC")) {
      if (std::strcmp(v, "1") == 0) coded = true;
      if (std::strcmp(v, "0") == 0) coded = false;
      std::free(v);
    }
  }
  std::string server = s->szServer;
  std::string user = s->szUser;
  // The password is sealed with the plain server and user names. This has to happen before the
  // loop below, which replaces both strings in place with their coded forms.
  const std::string sealed = VekWeb_SealPassword(&Config, server, user, s->szPassword);
  if (coded && Config.pBase64 != nullptr) {
    for (std::string* item : {&server, &user}) {
      // The name is escaped before it is encoded and the encoded text is escaped again in the
      // return line, so a reader undoes three layers in reverse order. The outer escape keeps
      // characters such as = and & in the encoded text from being taken for the separators of the
      // cookie items.
      char* c = Config.pBase64->encode(Util_EscapeUrlComponent(*item).c_str());
      *item = c != nullptr ? c : "";
      std::free(c);
    }
  }
  return "JEXQS=_s=" + Util_EscapeUrlComponent(server) + "&_u=" + Util_EscapeUrlComponent(user) +
         "&_p=" + Util_EscapeUrlComponent(sealed) + ";";
}

// Hands the response of an api request to the result object, as main does.
void Deliver(JNIEnv* env, jobject result, jclass cls, jmethodID set_header, OutputDriver* drv) {
  for (size_t i = 0; i < drv->getNumHttpHeaders(); ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    drv->getHttpHeader(i, &name, &value);
    if (set_header == nullptr || name == nullptr) continue;
    Local<jstring> n(
        env, vek::jni::NewString(env, nullptr, name, vek::jni::kUtf8, "VekWebInterface_api 001"));
    Local<jstring> v(env, vek::jni::NewString(env, nullptr, value != nullptr ? value : "",
                                              vek::jni::kUtf8, "VekWebInterface_api 001"));
    if (!n || !v) continue;
    env->CallVoidMethod(result, set_header, n.get(), v.get());
    Check(env, "VekWebInterface_api 001");
  }
  char* body = nullptr;
  size_t length = 0;
  // getData hands out a buffer that this function frees at its end. An empty body leaves the Java
  // field as it was instead of storing an empty array.
  drv->getData(&body, &length);
  if (body != nullptr && length > 0 && cls != nullptr) {
    if (jfieldID data = vek::jni::Field(env, cls, "data", "[B", "VekWebInterface_api 002")) {
      Local<jbyteArray> bytes(env, env->NewByteArray(static_cast<jsize>(length)));
      if (!Check(env, "VekWebInterface_api 002A") && bytes) {
        env->SetByteArrayRegion(bytes.get(), 0, static_cast<jsize>(length),
                                reinterpret_cast<const jbyte*>(body));
        if (!Check(env, "VekWebInterface_api 002A")) {
          env->SetObjectField(result, data, bytes.get());
          Check(env, "VekWebInterface_api 002B");
        }
      }
    }
  }
  std::free(body);
}

// Runs the function that the query names, on the session's own server record.
void RunFunction(SESSION* s) {
  CONFIG* cfg = &Config;
  const char* f = s->pszFunction != nullptr ? s->pszFunction : "";
  if (Is(f, "retrieve", "r")) {
    // The document kept from an earlier call is closed before the folder is opened again. The
    // pointer is cleared at once, so a failure of CS_OpenFolder cannot leave a closed document in
    // the session for the next retrieve to close a second time.
    if (s->csv.pDoc != nullptr) CsvCloseDoc(s->csv.pDoc);
    s->csv.pDoc = nullptr;
    if (CS_OpenFolder(cfg, s)) {
      // Hits of an earlier search or retrieval are dropped before the handler runs, so it starts
      // from an empty list. Hit pointers taken before this point must not be used afterwards.
      CsvDestroyAllHits(s->csv.pServer, s->csv.pFolder);
      VekWeb_retrieve(cfg, s);
    }
  } else if (Is(f, "getsegment", "g")) {
    if (CS_OpenFolder(cfg, s)) VekWeb_getsegment(cfg, s);
  } else if (Is(f, "updatedoc", "u")) {
    if (CS_OpenFolder(cfg, s)) VekWeb_updatedoc(cfg, s);
  } else if (Is(f, "printdocs", "p")) {
    if (CS_OpenFolder(cfg, s)) VekWeb_printdocs(cfg, s);
  } else if (Is(f, "getnotes", "n")) {
    if (CS_OpenFolder(cfg, s)) VekWeb_getnotes(cfg, s);
  } else if (Is(f, "addnote", "a")) {
    if (CS_OpenFolder(cfg, s)) VekWeb_addnote(cfg, s);
  } else if (Is(f, "XQA2H", nullptr)) {
    // This branch needs no folder, since it passes nothing but a fixed applet name to the page
    // writer.
    ArcWWW_ShowApplet(cfg, s, "XQAfp2Html");
  } else {
    CmGuiIssueStrings(cfg, s, 1, kMsgFunctionNotFound, {f});
  }
}

}  // namespace

namespace vek::jni {

// Tells Java which document the following bytes belong to. The CALLBACKDATA is found through the
// server record, where apiBulkRetrieval places it just for the length of CsvDocRetrieve. The
// answer is 0 on every path, so an exception in the Java method does not stop the retrieval here.
int HitHandleCallback(CsvServer* pServer, CsvHit* pHit, uint32_t offset, uint32_t length) {
  auto* cb = static_cast<CALLBACKDATA*>(pServer->pUserData);
  if (cb == nullptr || cb->midHitHandleCallback == nullptr) return 0;
  // The hit's user pointer is not an address: it carries a small integer stored in the pointer
  // itself. apiBulkRetrieval puts a running number there for ids it restores, and the search
  // callback puts the hit number there.
  const jint number = static_cast<jint>(reinterpret_cast<intptr_t>(pHit->pUserData));
  cb->env->CallVoidMethod(cb->jobjCallback, cb->midHitHandleCallback, number,
                          static_cast<jint>(offset), static_cast<jint>(length));
  Check(cb->env, "JNIHitHandleCallback");
  return 0;
}

// Passes one piece of the stream to Java's DataCallback. It returns true on every path; a stop is
// requested through CsvCancelOperation instead. Once a piece is lost, later pieces are swallowed
// by the first test, so Java sees no bytes after the gap.
CsvBool BulkDataCallback(CsvServer* pServer, char* pData, uint32_t length) {
  auto* cb = static_cast<CALLBACKDATA*>(pServer->pUserData);
  if (cb == nullptr || cb->bPieceLost) return true;
  JNIEnv* env = cb->env;
  Local<jbyteArray> bytes(env, env->NewByteArray(static_cast<jsize>(length)));
  if (Check(env, "JNIBulkDataCallBack") || !bytes) {
    // Without this piece every later document would stand at the wrong offset in the stream
    // that Java has been told about: the retrieval ends here instead.
    cb->bPieceLost = true;
    CsvCancelOperation(pServer);
    return true;
  }
  // The piece is copied into a Java array of its own, so Java may keep the array after client
  // services reuse or release pData.
  env->SetByteArrayRegion(bytes.get(), 0, static_cast<jsize>(length),
                          reinterpret_cast<const jbyte*>(pData));
  if (Check(env, "JNIBulkDataCallBack")) {
    cb->bPieceLost = true;
    CsvCancelOperation(pServer);
    return true;
  }
  if (cb->midDataCallback != nullptr) {
    const jboolean goOn =
        env->CallBooleanMethod(cb->jobjCallback, cb->midDataCallback, bytes.get());
    // The Java answer has no meaning after an exception, so it is looked at just when none was
    // thrown. A plain false cancels the retrieval but leaves bPieceLost unset, and
    // apiBulkRetrieval then reports the code that CsvDocRetrieve itself returns.
    const bool thrown = Check(env, "JNIBulkDataCallBack");
    if (!thrown && !goOn) CsvCancelOperation(pServer);
  }
  return true;
}

// Collects a document in the session's growing buffer, pDocData with its length DocDataSize.
// Unlike the two callbacks above, it expects the SESSION itself in the folder's user pointer. The
// searches put a CALLBACKDATA in that same pointer, so it must be set to the session before a
// retrieval that uses this callback. A missing session discards the data without an error.
CsvBool DocDataCallback(CsvFolder* pFolder, char* pData, unsigned int DataLen) {
  auto* s = static_cast<SESSION*>(pFolder->pUserData);
  if (s == nullptr) return true;
  if (DataLen == 0) return true;
  // Keeps the total within 32 bits, written as a subtraction so that the test itself cannot wrap.
  // With 4294967290 bytes stored, a piece of 5 still fits and a piece of 6 is refused.
  if (DataLen > UINT32_MAX - s->DocDataSize) return false;
  void* grown = std::realloc(s->pDocData, static_cast<size_t>(s->DocDataSize) + DataLen);
  // The result goes to a separate pointer first: when realloc fails, the old block is still valid
  // and still owned by the session through pDocData. For the first piece pDocData may be null, and
  // realloc then acts as malloc.
  if (grown == nullptr) return false;
  s->pDocData = static_cast<char*>(grown);
  std::memcpy(s->pDocData + s->DocDataSize, pData, DataLen);
  s->DocDataSize += DataLen;
  return true;
}

}  // namespace vek::jni

extern "C" {

// Runs one web request inside a logon that outlives it. The set-up is fed a cookie made from the
// session's own logon, the named function writes into a fresh output driver, the saved logon is
// put back, and the response is delivered before the driver and the request's strings are
// released. An unknown session is reported in the result and nothing is run.
JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_api(JNIEnv* env, jobject, jint session,
                                                                jstring query_string,
                                                                jobject result) {
  Log("api  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  Local<jclass> cls(env, vek::jni::ClassOf(env, result, "VekWebInterface_api 000"));
  jmethodID set_header =
      cls ? vek::jni::Method(env, cls.get(), "setHttpHeader",
                             "(Ljava/lang/String;Ljava/lang/String;)V", "VekWebInterface_api 000")
          : nullptr;
  if (cls) vek::jni::Method(env, cls.get(), "setData", "([B)V", "VekWebInterface_api 000");
  const std::optional<std::string> query = vek::jni::Utf8(env, query_string);
  if (query) {
    // Passwords are masked in a copy, because the query itself must reach the set-up unchanged.
    std::string masked = *query;
    Util_MaskPasswords(masked.data());
    Log("query_string=%s", masked.c_str());
  }
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) {
    vek::jni::InvalidSessionData(env, result);
    Log("api  999 ----->");
    return;
  }
  // The driver lives for this one call and collects the response. It has to exist before the
  // set-up and the function run, and Deliver must have read it before the delete near the end.
  s->pOutDrv = new OutputDriver(&Config, s);
  std::string cookie = LogonCookie(s, query ? query->c_str() : nullptr);
  // The set-up reads the request's server and logon into the record: the session's own logon
  // comes back afterwards, so that the next call names the same server and user.
  std::string server = s->szServer, user = s->szUser, password = s->szPassword,
              local = s->szLocalDir;
  const char connect = s->cConnectType;
  const int32_t port = s->iPort;
  // The document left open by the previous call is remembered across the set-up and put back
  // afterwards, so that a retrieve finds it and closes it.
  CsvDoc* kept = s->csv.pDoc;
  // An empty script name is dropped by the set-up before it reads its argument: it must not
  // be handed in as that argument as well.
  const char* script =
      s->cgi.SCRIPT_NAME != nullptr && s->cgi.SCRIPT_NAME[0] != '\0' ? s->cgi.SCRIPT_NAME : nullptr;
  const int rc = VekWeb_InitSession(&Config, s, query ? query->c_str() : nullptr, script, nullptr,
                                    cookie.c_str());
  // The cookie holds the sealed password, so its characters are overwritten as soon as the set-up
  // has returned.
  std::fill(cookie.begin(), cookie.end(), '\0');
  s->csv.pDoc = kept;
  // The handlers' error pages drop the client record of a one-request CGI session; an api
  // session goes on with its logon.
  s->bApiSession = true;
  // When the set-up fails, the function is skipped but the logon is still restored and the
  // response still delivered, so Java receives whatever the set-up wrote.
  if (rc == 0) RunFunction(s);
  s->bApiSession = false;
  vek::jni::CopyField(s->szServer, sizeof s->szServer, server);
  vek::jni::CopyField(s->szUser, sizeof s->szUser, user);
  vek::jni::CopyField(s->szPassword, sizeof s->szPassword, password);
  vek::jni::CopyField(s->szLocalDir, sizeof s->szLocalDir, local);
  // The plain copy of the password is wiped just after it has gone back into the session; wiping
  // it earlier would store zeros as the session's password.
  std::fill(password.begin(), password.end(), '\0');
  s->cConnectType = connect;
  s->iPort = port;

  Deliver(env, result, cls.get(), set_header, s->pOutDrv);

  // These strings and the query lists below belong to one request. They are released and set to
  // null so that the next api call on the same session does not meet freed pointers.
  std::free(s->pszFunction);
  std::free(s->pszFrame);
  std::free(s->pszDateFmt);
  std::free(s->pszHtmlTag);
  s->pszFunction = s->pszFrame = s->pszDateFmt = s->pszHtmlTag = nullptr;
  delete s->pQueryList;
  delete s->pJEXCookieQueryList;
  delete s->pIECookieQueryList;
  s->pQueryList = s->pJEXCookieQueryList = s->pIECookieQueryList = nullptr;
  delete s->pOutDrv;
  s->pOutDrv = nullptr;
  Log("api  001 ---------------------->");
}

// Returns 1 when the document has notes, 2 when it has none, 0 when that is not known, and 9 for a
// failure. The hit is rebuilt from the id text, so no search has to come before this call.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetNoteStatus(
    JNIEnv* env, jobject, jint session, jobject folder, jstring doc_id, jint allow_unknown,
    jobject result) {
  Log("apiGetNoteStatus  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 9;
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return 9;
  std::optional<std::string> text = DocIdText(env, s, doc_id, "Util_Convert failure for DocId");
  CsvHit* hit = text ? CsvRestoreHitFromBuffer(s->csv.pServer, s->csv.pFolder, text->data(),
                                               Config.bAddFieldsToDocid, 0)
                     : nullptr;
  if (hit == nullptr) {
    Log("pCsvHit is NULL");
    return 9;
  }
  CsvExist status = 'U';
  // A non-zero allow_unknown accepts the answer U. With zero, the other client call is used, which
  // returns its status through a parameter and has a return code of its own; a failure of that
  // call is written to the result.
  if (allow_unknown != 0) {
    status = CsvGetHitNoteStatus(s->csv.pServer, hit);
  } else {
    const CsvRtn rtn = CsvGetHitNoteStatusNoUnknown(s->csv.pServer, hit, &status);
    if (rtn.RC != CSV_RC_OKAY) {
      Log("CsvGetHitNoteStatusNoUnknown failed with %d", static_cast<int>(rtn.RC));
      vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
      return 9;
    }
  }
  Log("exist=%s(%c)",
      status == 'Y'   ? "YES"
      : status == 'N' ? "NO"
                      : "UNKNOWN",
      static_cast<char>(status));
  switch (status) {
    case 'Y':
      return 1;
    case 'N':
      return 2;
    case 'U':
      return 0;
    // The log line above shows UNKNOWN for U and for an unexpected character alike, but just U
    // returns 0; an unexpected one counts as a failure.
    default:
      return 9;
  }
}

// Hands type, location and display values to setDocidInfo on the folder object. It returns 0 as
// soon as the id has been turned into a hit, even if that method is absent or the value array
// could not be made; the call into Java is then skipped. A closed folder or an id that cannot be
// restored gives 9 with no message in the result.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetInfoFromDocid(
    JNIEnv* env, jobject, jint session, jobject folder, jstring doc_id, jobject result) {
  Log("apiGetInfoFromDocid  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 9;
  Local<jclass> cls(env, vek::jni::ClassOf(env, folder, "apiGetInfoFromDocid 001"));
  jmethodID set_info = cls ? vek::jni::Method(env, cls.get(), "setDocidInfo",
                                              "(CI[Ljava/lang/String;)V", "apiGetInfoFromDocid 001")
                           : nullptr;
  // The id is read in the folder that is open already: no folder, no hit.
  if (s->csv.pServer == nullptr || s->csv.pFolder == nullptr || !CsvLoggedOn(s->csv.pServer)) {
    Log("pCsvHit is NULL");
    return 9;
  }
  std::optional<std::string> text = DocIdText(env, s, doc_id, "Util_Convert failure for DocId");
  CsvHit* hit = text ? CsvRestoreHitFromBuffer(s->csv.pServer, s->csv.pFolder, text->data(),
                                               Config.bAddFieldsToDocid, 0)
                     : nullptr;
  if (hit == nullptr) {
    Log("pCsvHit is NULL");
    return 9;
  }
  const CsvDocType type = CsvGetDocTypeForHit(hit);
  const CsvDocLocation location = CsvGetHitDocLocation(hit);
  Log("doc_type=%c doc_location=%d", static_cast<char>(type), static_cast<int>(location));
  Local<jobjectArray> values(env,
                             HitValues(env, s, s->csv.pFolder, hit, "apiGetInfoFromDocid 002"));
  if (set_info != nullptr && values) {
    env->CallVoidMethod(folder, set_info, static_cast<jchar>(type), static_cast<jint>(location),
                        values.get());
    Check(env, "apiGetInfoFromDocid 003");
  }
  return 0;
}

// This native and the next two read counters kept in the session and change nothing there. An
// unknown session is reported in the result and also gives 0, so the number alone does not tell
// that case from a count of zero.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetNumSegments(JNIEnv* env, jobject,
                                                                              jint session,
                                                                              jobject result) {
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  return s != nullptr ? s->iLoNumSegments : 0;
}

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetNumPagesInSegment(
    JNIEnv* env, jobject, jint session, jobject result) {
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  return s != nullptr ? s->iLoNumPagesInSegment : 0;
}

JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetNumPagesInLastSegment(
    JNIEnv* env, jobject, jint session, jobject result) {
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  return s != nullptr ? s->iLoNumPagesInLastSegment : 0;
}

// Streams the documents to the folder object: HitHandleCallback announces a document, DataCallback
// receives its bytes. With ids given, the hit list is rebuilt from them; with a null or empty
// array, the hits already in the folder's list are retrieved. Returns 0 on success and 1 on
// failure.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiBulkRetrieval(
    JNIEnv* env, jobject, jint session, jobject folder, jobjectArray ids, jobject result) {
  Log("apiBulkRetrieval  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return 1;
  CsvServer* server = s->csv.pServer;
  CsvFolder* f = s->csv.pFolder;
  CALLBACKDATA cb = vek::jni::FolderCallbackData(env, s, folder);
  Local<jclass> cls(env, vek::jni::ClassOf(env, folder, "apiBulkRetrieval 001"));
  // A method that is missing leaves its id null, and the matching callback then skips the call
  // into Java.
  if (cls) {
    cb.midHitHandleCallback =
        vek::jni::Method(env, cls.get(), "HitHandleCallback", "(III)V", "apiBulkRetrieval 001");
    cb.midDataCallback =
        vek::jni::Method(env, cls.get(), "DataCallback", "([B)Z", "apiBulkRetrieval 001");
  }
  const jsize n = ids != nullptr ? env->GetArrayLength(ids) : 0;
  if (n > 0) {
    CsvDestroyAllHits(server, f);
    intptr_t number = 0;
    for (jsize i = 0; i < n; ++i) {
      Local<jstring> id(env, static_cast<jstring>(env->GetObjectArrayElement(ids, i)));
      if (Check(env, "apiBulkRetrieval 002") || !id) continue;
      std::optional<std::string> text =
          DocIdText(env, s, id.get(), "Util_Convert failure apiBulkRetrieval()");
      if (!text) continue;
      CsvHit* hit = CsvRestoreHitFromBuffer(server, f, text->data(), Config.bAddFieldsToDocid, i);
      // The number grows just when a hit was restored. If the second of three ids fails, the first
      // document is number 0 and the third is number 1, so Java's number is the place among the
      // restored hits and not the index in ids.
      if (hit != nullptr) hit->pUserData = reinterpret_cast<void*>(number++);
    }
  }
  CsvHit* first = CsvGetFirstHit(server, f);
  // An empty list counts as success, and no callback is made.
  if (first == nullptr) return 0;
  // cb is a local variable, so the server record may point at it just while CsvDocRetrieve runs.
  // The pointer is cleared right after the call, before any return.
  server->pUserData = &cb;
  CsvRtn rtn = CsvDocRetrieve(server, first, nullptr, vek::jni::HitHandleCallback,
                              vek::jni::BulkDataCallback);
  server->pUserData = nullptr;
  // A lost piece ends the retrieval by a cancel, whose own code would not tell the cause. The
  // record is replaced so that Java gets the out-of-memory message and a failure.
  if (cb.bPieceLost) rtn = Rtn(CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
  if (rtn.RC != CSV_RC_OKAY) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
    return 1;
  }
  return 0;
}

// Stores the file at path as a new document of the given application group and application, with
// one value per criterion of the folder. An empty or null value array is refused before the file
// is touched. Returns 0 on success and 1 on failure.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiStoreDoc(
    JNIEnv* env, jobject, jint session, jobject folder, jstring path, jstring appl_grp_name,
    jstring appl_name, jobjectArray values, jobject result) {
  Log("apiStoreDoc  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return 1;
  CsvFolder* f = s->csv.pFolder;
  const jsize n = values != nullptr ? env->GetArrayLength(values) : 0;
  if (n <= 0) {
    vek::jni::SetReturnCodeAndMessage(env, result, s,
                                      Rtn(CSV_RC_MISC_ERROR, CSV_MSG_INCOMPATIBLE_VALUES));
    return 1;
  }
  // One text per criterion of the folder: client services read that many, so a shorter
  // array is completed with "no value" rather than read past its end.
  std::vector<std::string> texts(static_cast<size_t>(n));
  for (jsize i = 0; i < n; ++i) {
    Local<jstring> v(env, static_cast<jstring>(env->GetObjectArrayElement(values, i)));
    // A null or unreadable element stays an empty string, so the values after it keep their place.
    // The same holds for one that cannot be converted.
    if (Check(env, "apiStoreDoc 001") || !v) continue;
    texts[static_cast<size_t>(i)] =
        vek::jni::JavaToConfigured(env, s, v.get(), "Util_Convert failure apiStoreDoc()")
            .value_or("");
  }
  std::vector<char*> ptrs(std::max<size_t>(texts.size(), static_cast<size_t>(f->NumCrit)), nullptr);
  // The pointers lead into the strings held by texts, so texts must not be resized or changed from
  // here until CsvStoreDoc has returned. With three values and a folder of five criteria, ptrs[0]
  // to ptrs[2] are set and the last two stay null.
  for (size_t i = 0; i < texts.size(); ++i) ptrs[i] = texts[i].data();
  // The path goes to the file system as UTF-8, while the group and application names are converted
  // to the configured code page for client services. A path that cannot be read becomes empty and
  // ends in the file message below.
  const std::string file = vek::jni::Utf8(env, path).value_or("");
  const std::string group =
      vek::jni::JavaToConfigured(env, s, appl_grp_name, "Util_Convert failure apiStoreDoc()")
          .value_or("");
  const std::string appl =
      vek::jni::JavaToConfigured(env, s, appl_name, "Util_Convert failure apiStoreDoc()")
          .value_or("");
  // The owner object keeps the file open while CsvStoreDoc reads from it and lets go of it on
  // every return below.
  vek::os::UniqueFile fp(std::fopen(file.c_str(), "rb"));
  if (!fp) {
    vek::jni::SetReturnCodeAndMessage(env, result, s,
                                      Rtn(CSV_RC_MISC_ERROR, CSV_MSG_CDROM_FILE_COPY_READ));
    return 1;
  }
  CsvNum error_crit = 0;
  const CsvRtn rtn = CsvStoreDoc(s->csv.pServer, f, group.c_str(), appl.c_str(), ptrs.data(), true,
                                 fp.get(), &error_crit);
  if (rtn.RC != CSV_RC_OKAY) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
    return 1;
  }
  return 0;
}

// Fetches the printer list into the server record, then passes the names one by one to addPrinter
// on the Java server object. Without a logon it returns 1 and writes no message to the result.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetServerPrinters(
    JNIEnv* env, jobject, jint session, jobject server, jobject result) {
  Log("apiGetServerPrinters  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  if (s->csv.pServer == nullptr || !CsvLoggedOn(s->csv.pServer)) return 1;
  Local<jclass> cls(env, vek::jni::ClassOf(env, server, "apiGetServerPrinters 001"));
  jmethodID add_printer =
      cls ? vek::jni::Method(env, cls.get(), "addPrinter", "(Ljava/lang/String;)V",
                             "apiGetServerPrinters 001")
          : nullptr;
  CsvRtn rtn = CsvRetrievePrinters(s->csv.pServer);
  if (rtn.RC != CSV_RC_OKAY) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
    return 1;
  }
  // The walk reads the list that the CsvRetrievePrinters call above has loaded. A name that cannot
  // be converted is logged and left out, and the call still ends with 0.
  for (CsvPrinter* p = CsvGetFirstPrinter(s->csv.pServer); p != nullptr; p = CsvGetNextPrinter(p)) {
    Local<jstring> name(
        env, vek::jni::NewStringFromConfigured(env, s, p->pName != nullptr ? p->pName : "",
                                               "apiGetServerPrinters 002"));
    if (!name) {
      Log("Util_Convert failure apiGetServerPrinters()");
      continue;
    }
    if (add_printer != nullptr) {
      env->CallVoidMethod(server, add_printer, name.get());
      Check(env, "apiGetServerPrinters 003");
    }
  }
  return 0;
}

}  // extern "C"
