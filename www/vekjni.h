// The Java natives of the gateway (libvekjni.so), their shared helpers: checked lookups of
// classes, methods and fields (a missing member is logged with its check label, its pending
// exception described and cleared, and the step that needed it skipped), the exception
// check that follows every call into the virtual machine, text in and out of Java, the
// process-wide table of api sessions, and the reports to a Java result object.
// Every helper works on the calling thread's JNIEnv only; the session table alone is shared,
// and guarded by its own mutex.
#ifndef VEK_WWW_VEKJNI_H_
#define VEK_WWW_VEKJNI_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vekcmsrv.h"

struct SESSION;

// A native's Java context inside a client-services callback. One per native call that
// installs a callback, on that call's stack; its address stands in the user-data word of the
// server record (retrieval) or the folder record (searches) for the length of the
// client-services call only, and is cleared afterwards.
struct CALLBACKDATA {
  JNIEnv* env;                     // the calling thread's environment
  SESSION* pSession;               // the session's record
  jobject jobjCallback;            // the object whose callback methods are called (the folder)
  jmethodID midHitHandleCallback;  // HitHandleCallback "(III)V"
  jobject jobjFolder;              // the Java folder object
  jmethodID midDataCallback;       // DataCallback "([B)Z"
  jmethodID midHitCallback;        // HitCallback "(Ljava/lang/String;CI[Ljava/lang/String;)Z"
  jobjectArray jobjArr;            // a String[] reused for every hit's values
  uint32_t ulMaxHits;              // the hit limit of the search
  // Set by the bulk data callback when a piece could not be handed to Java: the retrieval is
  // then cancelled, because a missing piece would shift every later document in the stream.
  bool bPieceLost;
};

namespace vek::jni {

// The code page of the virtual machine's text: UTF-8.
inline constexpr uint32_t kUtf8 = 1208;

// Writes a line to the gateway log when logging is on.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exception check after calls into the virtual machine: when an exception is pending,
// logs "Java JNI Exception! [<label>]", has the virtual machine describe it and clears it.
// Returns true when one was pending (the caller then skips what depended on the call).
bool Check(JNIEnv* env, const char* label);

// Checked lookups: the class by name, the class of an object, a method or field of a class.
// Null when missing (or for a null object or class); the miss is logged with `label` and its
// exception cleared. The class references are local references the caller deletes.
jclass FindClass(JNIEnv* env, const char* name, const char* label);
jclass ClassOf(JNIEnv* env, jobject object, const char* label);
jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* signature,
                 const char* label);
jfieldID Field(JNIEnv* env, jclass cls, const char* name, const char* signature, const char* label);

// A local reference deleted when the owner goes.
template <typename T>
class Local {
 public:
  Local(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~Local() { reset(); }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  void reset() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    ref_ = nullptr;
  }

 private:
  JNIEnv* env_;
  T ref_;
};

// The text of a Java string as standard UTF-8, read from its UTF-16 characters (a surrogate
// pair becomes one four-byte sequence, a lone surrogate U+FFFD). Nothing for null.
std::optional<std::string> Utf8(JNIEnv* env, jstring text);

// A Java string of `text` in code page `cp` (kUtf8: already UTF-8), converted with the
// session's converters. Whatever does not convert becomes U+FFFD: the virtual machine is
// never handed bytes it cannot read. Null (after the check `label`) when the virtual machine
// has no memory for it.
jstring NewString(JNIEnv* env, SESSION* session, std::string_view text, uint32_t cp,
                  const char* label);
// The same for text in the configured code page.
jstring NewStringFromConfigured(JNIEnv* env, SESSION* session, std::string_view text,
                                const char* label);

// UTF-8 text converted to the configured code page; when the conversion fails, the UTF-8
// text itself, and `failure` (when not null) logged.
std::string ToConfigured(SESSION* session, const std::string& utf8, const char* failure);

// A Java string's text in the configured code page (see Utf8 and ToConfigured). Nothing for
// null.
std::optional<std::string> JavaToConfigured(JNIEnv* env, SESSION* session, jstring text,
                                            const char* failure);

// Copies `text` into the fixed field `dest` of `size` bytes (text and terminator). False, and
// `dest` untouched, when the text does not fit.
bool CopyField(char* dest, size_t size, const std::string& text);

// The api session table. Handles come from a counter that never gives 0 and never repeats.
// Add returns 0 when the table cannot take the record (which then stays the caller's).
int32_t AddSession(SESSION* session);
// The record of a handle, or null for 0, a handle never given, or one already removed.
SESSION* FindSession(int32_t handle);
// Takes the record out of the table; null for an unknown handle. The caller frees it. Waits
// for a cancel that is using the session's server record.
SESSION* RemoveSession(int32_t handle);
// The lock of the session's server record (null for an unknown handle): held while the
// record is replaced or freed (logon, logoff) and by cancel while it uses the record, so
// that a cancel from another thread never reaches a freed record. Never held across an
// operation that cancel is meant to end.
std::shared_ptr<std::mutex> RecordLock(int32_t handle);

// Frees an api session's record and what it owns (script name, converters).
void FreeApiSession(SESSION* session);

// Result reports. From a client-services return record: setRc with the message number of
// its catalogue row (0 for a server's override text or a record without message), and setMsg
// with its text when it has one (converted to UTF-8 when a session is given).
void SetReturnCodeAndMessage(JNIEnv* env, jobject result, SESSION* session, const CsvRtn& rtn);
// From a catalogue message index and its inserts (numbers with 2 decimal places).
void SetReturnCodeAndMessage(JNIEnv* env, jobject result, SESSION* session, int32_t index,
                             const CsvMsgData* inserts, int count);
// The invalid-session return: rc 2085 and the text of "the server was unable to initialize".
void InvalidSession(JNIEnv* env, jobject result);
// The invalid-session data: rc 999, an empty message, and `data` one zero byte.
void InvalidSessionData(JNIEnv* env, jobject result);

// A tracing aid: logs the text and hands back `value`.
int conStr(const char* text, int value);

}  // namespace vek::jni

#endif  // VEK_WWW_VEKJNI_H_
