// The shared helpers of the Java natives: checked lookups, the exception check, text in and
// out of the virtual machine, the api session table and the result reports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vekjni.h"
#include "vekweb.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"

namespace vek::jni {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The session table: handles to records. The mutex guards the map and the counter, and is
// held only for one table operation, never across a client-services call, so that `cancel`
// finds a session while another thread's operation on it runs.
std::mutex table_mutex;
struct Entry {
  SESSION* session;
  // Taken while the session's server record is freed or replaced, and by cancel while it
  // uses the record: cancel comes from another thread, and must never reach a record that a
  // logoff or apiTerminate is freeing.
  std::shared_ptr<std::mutex> record;
};
std::map<int32_t, Entry> table;
// Incremented before use, so the first handle is 1 and 0 stays free to mean that no session was
// made.
int32_t next_handle = 0;

// Writes one code point as one to four bytes of UTF-8, the lead byte holding the top bits and each
// further byte six more. U+20AC becomes E2 82 AC. The caller must not pass surrogate halves; Utf8
// replaces them beforehand.
void Append(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// High and Low recognise the two halves of a UTF-16 surrogate pair, which mean a character only
// together and in that order.
bool High(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool Low(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code points of UTF-8 text. Whatever is not well-formed UTF-8 (a stray byte, a cut or
// over-long sequence, an encoded surrogate, the two-byte zero C0 80) becomes one U+FFFD per
// maximal ill-formed part, the replacement the Unicode standard recommends.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t c = 0;
    // The range allowed for the second byte is normally 80 to BF. The lead bytes E0, ED, F0 and F4
    // narrow it, which rejects over-long forms, surrogates and values above U+10FFFF at the
    // earliest byte.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only start over-long forms, so two-byte sequences begin at C2. They and F5
    // to FF fall through to the last branch and are replaced singly.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, c = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no surrogate halves
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, c = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    for (; got < extra && j < s.size(); ++got, ++j) {
      const auto b = static_cast<unsigned char>(s[j]);
      if (got == 0 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
      c = (c << 6) | (b & 0x3F);
    }
    // The byte that broke a sequence is not consumed, so decoding resumes with it: E2 82 41 yields
    // U+FFFD and then the letter A.
    out.push_back(got == extra ? c : kReplacement);
    i = j;
  }
  return out;
}

void Free(char* p) { std::free(p); }

}  // namespace

// Text beyond the 4096-byte buffer is cut off. The finished line is passed on as an argument to
// %s, so a percent sign in it is not read as a format a second time.
void Log(const char* format, ...) {
  if (!Config.bLog) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_message(&Config, "%s", line);
}

// Returns true if an exception was pending, after logging and clearing it. Most JNI functions must
// not be called while one is pending, so the helpers here call this after each call that can
// throw.
bool Check(JNIEnv* env, const char* label) {
  if (!env->ExceptionCheck()) return false;
  Log("Java JNI Exception! [%s]", label);
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// Returns a local reference that the caller has to release, or null with the exception already
// cleared.
jclass FindClass(JNIEnv* env, const char* name, const char* label) {
  jclass cls = env->FindClass(name);
  if (Check(env, label) || cls == nullptr) {
    Log("%s: class %s not found", label, name);
    if (cls != nullptr) env->DeleteLocalRef(cls);
    return nullptr;
  }
  return cls;
}

// A null object is caught first, because GetObjectClass must not be given one.
jclass ClassOf(JNIEnv* env, jobject object, const char* label) {
  if (object == nullptr) {
    Log("%s: no object", label);
    return nullptr;
  }
  jclass cls = env->GetObjectClass(object);
  if (Check(env, label) || cls == nullptr) {
    Log("%s: the object has no class", label);
    if (cls != nullptr) env->DeleteLocalRef(cls);
    return nullptr;
  }
  return cls;
}

// Accepts a null class and returns null, so a failed class lookup can be passed straight on. The
// signature is in JNI form: (I)V takes an int and returns nothing.
jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* signature,
                 const char* label) {
  if (cls == nullptr) return nullptr;
  jmethodID id = env->GetMethodID(cls, name, signature);
  if (Check(env, label) || id == nullptr) {
    Log("%s: method %s %s not found", label, name, signature);
    return nullptr;
  }
  return id;
}

jfieldID Field(JNIEnv* env, jclass cls, const char* name, const char* signature,
               const char* label) {
  if (cls == nullptr) return nullptr;
  jfieldID id = env->GetFieldID(cls, name, signature);
  if (Check(env, label) || id == nullptr) {
    Log("%s: field %s %s not found", label, name, signature);
    return nullptr;
  }
  return id;
}

// A null Java string gives nullopt, while a failed JNI call gives an empty string. The UTF-16
// units are read and encoded here because JNI's own UTF functions use a modified form, which
// writes zero as C0 80 and a surrogate pair as two three-byte sequences.
std::optional<std::string> Utf8(JNIEnv* env, jstring text) {
  if (text == nullptr) return std::nullopt;
  const jsize n = env->GetStringLength(text);
  if (Check(env, "GetStringLength")) return std::string();
  std::vector<jchar> units(static_cast<size_t>(n));
  if (n > 0) {
    env->GetStringRegion(text, 0, n, units.data());
    if (Check(env, "GetStringRegion")) return std::string();
  }
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (High(c) && i + 1 < units.size() && Low(units[i + 1])) {
      // Each half carries ten bits: D83D and DE00 give 10000 + F400 + 200, which is U+1F600. The
      // extra increment skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (High(c) || Low(c)) {
      c = kReplacement;
    }
    Append(&out, c);
  }
  return out;
}

// Decodes to code points first, converting to UTF-8 if cp is another code page, and then builds
// the UTF-16 units for Java. NewStringUTF is avoided because it expects modified UTF-8. The result
// is a local reference, or null after an exception.
jstring NewString(JNIEnv* env, SESSION* session, std::string_view text, uint32_t cp,
                  const char* label) {
  std::u32string points;
  if (cp == kUtf8) {
    points = Decode(text);
  } else {
    char* out = nullptr;
    size_t out_len = 0;
    if (!text.empty() && Util_Convert(session, cp, kUtf8, text.data(), text.size(), &out,
                                      &out_len) == ARCICONV_OKAY) {
      points = Decode(std::string_view(out, out_len));
      Free(out);
    } else {
      // Unconverted text still reaches Java as characters: its ASCII stays, every other byte
      // is replaced.
      for (char b : text)
        points.push_back(static_cast<unsigned char>(b) < 0x80 ? static_cast<char32_t>(b)
                                                              : kReplacement);
    }
  }
  std::vector<jchar> units;
  units.reserve(points.size());
  for (char32_t c : points) {
    if (c >= 0x10000) {
      // The reverse of the joining in Utf8: U+1F600 leaves F600 after subtracting 10000, whose top
      // ten bits give D83D and whose low ten bits give DE00.
      units.push_back(static_cast<jchar>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<jchar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<jchar>(c));
    }
  }
  // The data pointer of an empty vector may be null, so an empty string is made from a valid
  // address with length 0.
  static const jchar kNone = 0;
  jstring s =
      env->NewString(units.empty() ? &kNone : units.data(), static_cast<jsize>(units.size()));
  if (Check(env, label)) {
    if (s != nullptr) env->DeleteLocalRef(s);
    return nullptr;
  }
  return s;
}

jstring NewStringFromConfigured(JNIEnv* env, SESSION* session, std::string_view text,
                                const char* label) {
  return NewString(env, session, text, static_cast<uint32_t>(Config.iCodepage), label);
}

// If the conversion fails, the UTF-8 text is returned unchanged and the failure text, if there is
// one, is logged. Callers therefore cannot tell a failed conversion from the result.
std::string ToConfigured(SESSION* session, const std::string& utf8, const char* failure) {
  const auto cp = static_cast<uint32_t>(Config.iCodepage);
  if (utf8.empty() || cp == kUtf8) return utf8;
  char* out = nullptr;
  size_t out_len = 0;
  if (Util_Convert(session, kUtf8, cp, utf8.data(), utf8.size(), &out, &out_len) != ARCICONV_OKAY) {
    if (failure != nullptr) Log("%s", failure);
    return utf8;
  }
  std::string text(out, out_len);
  Free(out);
  return text;
}

// Null stays distinct from empty: a null Java string gives nullopt and is never converted.
std::optional<std::string> JavaToConfigured(JNIEnv* env, SESSION* session, jstring text,
                                            const char* failure) {
  std::optional<std::string> utf8 = Utf8(env, text);
  if (!utf8) return std::nullopt;
  return ToConfigured(session, *utf8, failure);
}

// Copies all of the text or nothing. The terminator needs a byte, so a field of 8 takes at most 7
// characters. Text with a zero byte inside is refused, since a reader of the field would see it
// cut short. After a refusal dest is unchanged.
bool CopyField(char* dest, size_t size, const std::string& text) {
  if (size == 0 || text.size() >= size || text.find('\0') != std::string::npos) return false;
  std::memcpy(dest, text.c_str(), text.size() + 1);
  return true;
}

// Returns the new handle, or 0 when the counter is used up; the caller then still holds a session
// that is not in the table.
int32_t AddSession(SESSION* session) {
  std::lock_guard<std::mutex> lock(table_mutex);
  // A handle is never given twice: once the counter has gone round, no new session is made.
  if (next_handle == INT32_MAX) return 0;
  auto record = std::make_shared<std::mutex>();
  const int32_t handle = ++next_handle;
  table.emplace(handle, Entry{session, std::move(record)});
  return handle;
}

// The table lock is released on return, so it does not protect the session itself. The pointer is
// good only until another thread removes and frees that session.
SESSION* FindSession(int32_t handle) {
  std::lock_guard<std::mutex> lock(table_mutex);
  const auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second.session;
}

// Hands out shared ownership, so the mutex stays valid for its holder even if the entry is erased
// meanwhile. An unknown handle gives null, which must be tested before locking.
std::shared_ptr<std::mutex> RecordLock(int32_t handle) {
  std::lock_guard<std::mutex> lock(table_mutex);
  const auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second.record;
}

// Takes the session out of the table and leaves freeing it to the caller. The caller must not hold
// the record lock, because this function locks that mutex itself and it is not recursive.
SESSION* RemoveSession(int32_t handle) {
  std::shared_ptr<std::mutex> record;
  SESSION* s = nullptr;
  {
    // The inner block releases the table lock before the wait below; otherwise a long cancel would
    // block table operations for all sessions.
    std::lock_guard<std::mutex> lock(table_mutex);
    const auto it = table.find(handle);
    if (it == table.end()) return nullptr;
    s = it->second.session;
    record = it->second.record;
    table.erase(it);
  }
  // A cancel that found the session before it left the table finishes first.
  std::lock_guard<std::mutex> wait(*record);
  return s;
}

// The session must already be out of the table, so that no other thread can look it up. The
// conversion handles are released while the session still exists, since they are reached through
// it.
void FreeApiSession(SESSION* session) {
  if (session == nullptr) return;
  std::free(session->cgi.SCRIPT_NAME);
  session->cgi.SCRIPT_NAME = nullptr;
  // The logon's password does not outlive the session in freed memory.
  explicit_bzero(session->szPassword, sizeof session->szPassword);
  VekWebP_FreeIconvHandles(session);
  delete session;
}

namespace {

// Calls setRc and, with a text, setMsg on the result object.
void Report(JNIEnv* env, jobject result, SESSION* session, int32_t number, const char* text) {
  Local<jclass> cls(env, ClassOf(env, result, "setReturnCodeAndMessage 001"));
  if (!cls) return;
  jmethodID set_rc = Method(env, cls.get(), "setRc", "(I)V", "setReturnCodeAndMessage 002");
  jmethodID set_msg =
      Method(env, cls.get(), "setMsg", "(Ljava/lang/String;)V", "setReturnCodeAndMessage 003");
  // The two setters are independent: if one is missing or throws, the other is still called. A
  // null text leaves the message of the result object untouched.
  if (set_rc != nullptr) {
    env->CallVoidMethod(result, set_rc, static_cast<jint>(number));
    Check(env, "setReturnCodeAndMessage 004");
  }
  if (text != nullptr && set_msg != nullptr) {
    Local<jstring> msg(env,
                       NewStringFromConfigured(env, session, text, "setReturnCodeAndMessage 005"));
    if (msg) {
      env->CallVoidMethod(result, set_msg, msg.get());
      Check(env, "setReturnCodeAndMessage 006");
    }
  }
}

}  // namespace

// GetMsg supplies both the text and its number. If it returns no text, the number is reported as
// 0. The text is heap memory and is freed after Report has copied it into a Java string.
void SetReturnCodeAndMessage(JNIEnv* env, jobject result, SESSION* session, const CsvRtn& rtn) {
  int32_t number = 0;
  char* text = GetMsg(&Config, session, &rtn, &number);
  Report(env, result, session, text != nullptr ? number : 0, text);
  std::free(text);
}

// Works like the overload above, but builds the message from a catalogue index and its inserts.
void SetReturnCodeAndMessage(JNIEnv* env, jobject result, SESSION* session, int32_t index,
                             const CsvMsgData* inserts, int count) {
  int32_t number = 0;
  char* text = CmGuiGetMessage(&Config, session, index, 2, inserts, count, &number);
  Report(env, result, session, text != nullptr ? number : 0, text);
  std::free(text);
}

// There is no session to pass here, so an error result is made up locally and reported with a null
// session.
void InvalidSession(JNIEnv* env, jobject result) {
  CsvRtn rtn{};
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = CSV_MSG_SERVER_CANNOT_INIT;
  SetReturnCodeAndMessage(env, result, nullptr, rtn);
}

// Fills a result object that also has a data field: code 999, an empty message and an array of one
// zero byte, so Java finds a non-null array. Each part is attempted even if an earlier one failed.
void InvalidSessionData(JNIEnv* env, jobject result) {
  Local<jclass> cls(env, ClassOf(env, result, "invalidSessionData 001"));
  if (!cls) return;
  if (jmethodID set_rc = Method(env, cls.get(), "setRc", "(I)V", "invalidSessionData 002")) {
    env->CallVoidMethod(result, set_rc, static_cast<jint>(999));
    Check(env, "invalidSessionData 003");
  }
  if (jmethodID set_msg =
          Method(env, cls.get(), "setMsg", "(Ljava/lang/String;)V", "invalidSessionData 004")) {
    Local<jstring> empty(env, NewString(env, nullptr, "", kUtf8, "invalidSessionData 005"));
    if (empty) {
      env->CallVoidMethod(result, set_msg, empty.get());
      Check(env, "invalidSessionData 006");
    }
  }
  if (jfieldID data = Field(env, cls.get(), "data", "[B", "invalidSessionData 007")) {
    Local<jbyteArray> bytes(env, env->NewByteArray(1));
    // NewByteArray can fail for lack of memory, so both the exception and the reference are
    // checked before the array is filled.
    if (!Check(env, "invalidSessionData 008") && bytes) {
      const jbyte zero = 0;
      env->SetByteArrayRegion(bytes.get(), 0, 1, &zero);
      if (!Check(env, "invalidSessionData 009")) {
        env->SetObjectField(result, data, bytes.get());
        Check(env, "invalidSessionData 010");
      }
    }
  }
}

// Returns value unchanged; the only effect is the pair of log lines, with a null text logged as
// empty.
int conStr(const char* text, int value) {
  Log("conStr <----------%s", text != nullptr ? text : "");
  Log("%s", "conStr ---------->");
  return value;
}

}  // namespace vek::jni
