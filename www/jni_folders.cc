// The Java natives of folders and searches: the folder list of an api session, the opening
// of a folder with the description of its criteria handed to the Java folder object, the
// searches with an SQL condition or with the criteria values the folder object holds, the
// hand-over of each hit to HitCallback, the document id text of a hit, and the closing of
// the folder.
#include <jni.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekjni.h"
#include "vekjni_api.h"
#include "vekweb.h"

using vek::jni::Check;
using vek::jni::Local;
using vek::jni::Log;

namespace {

// Sent both when the session has no logon and when the folder list is empty, so Java cannot tell
// the two apart by the message number.
constexpr int32_t kMsgNoFolders = 513;
constexpr int32_t kMsgNoMemory = 234;
constexpr int32_t kMsgTooManyHits = 461;
// The two operators that take a pair of values. They are the two highest of the twelve operator
// bits that apiOpenFolder passes to Java.
constexpr CsvOp kOpBetween = 0x400;
constexpr CsvOp kOpNotBetween = 0x800;

// Compares for equality instead of testing bits, because it is given a single chosen operator and
// not a mask of permitted ones.
bool IsPair(CsvOp op) { return op == kOpBetween || op == kOpNotBetween; }

// A record with an okay code and no message. OpenFolder starts from it, so a failure found before
// client services are asked comes back as false together with an okay code. Callers have to go by
// the bool and not by RC.
CsvRtn NoRecord() {
  CsvRtn rtn{};
  rtn.RC = CSV_RC_OKAY;
  rtn.Msg.ID = CSV_MSG_NO_MESSAGE;
  return rtn;
}

// A Java string of a text in the configured code page; the caller owns the local reference.
jstring JString(JNIEnv* env, SESSION* s, const char* text, const char* label) {
  return vek::jni::NewStringFromConfigured(env, s, text != nullptr ? text : "", label);
}

// Stores the texts of `texts` in a new String[]; null when the array cannot be made.
jobjectArray StringArray(JNIEnv* env, SESSION* s, const std::vector<std::string>& texts,
                         const char* label) {
  Local<jclass> string_class(env, vek::jni::FindClass(env, "java/lang/String", label));
  if (!string_class) return nullptr;
  jobjectArray arr =
      env->NewObjectArray(static_cast<jsize>(texts.size()), string_class.get(), nullptr);
  if (Check(env, label) || arr == nullptr) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    Local<jstring> t(env, JString(env, s, texts[i].c_str(), label));
    if (!t) continue;
    env->SetObjectArrayElement(arr, static_cast<jsize>(i), t.get());
    Check(env, label);
  }
  return arr;
}

// An empty String[] of `n` elements.
jobjectArray EmptyArray(JNIEnv* env, jsize n, const char* label) {
  Local<jclass> string_class(env, vek::jni::FindClass(env, "java/lang/String", label));
  if (!string_class) return nullptr;
  jobjectArray arr = env->NewObjectArray(n, string_class.get(), nullptr);
  if (Check(env, label)) return nullptr;
  return arr;
}

// Calls a void method with one object argument, then the check.
void CallWithObject(JNIEnv* env, jobject obj, jmethodID mid, jobject arg, const char* label) {
  if (mid == nullptr || obj == nullptr) return;
  env->CallVoidMethod(obj, mid, arg);
  Check(env, label);
}

// The search callback: each hit as it is added to the folder's hit list.
CsvBool JNISearchFolderCallback(CsvFolder* pFolder, CsvHit* pHit, CsvNum NumTotalHits,
                                CsvNum /*NumAppendedHits*/, CsvNum HitNum) {
  auto* cb = static_cast<CALLBACKDATA*>(pFolder->pUserData);
  if (cb == nullptr) return true;
  // The hit number, so that a bulk retrieval after the search names each hit as the
  // search named it.
  pHit->pUserData = reinterpret_cast<void*>(static_cast<intptr_t>(HitNum));
  const int answer = vek::jni::DeliverHit(
      cb, pFolder, pHit, cb->jobjArr, "JNISearchFolderCallback 001", "JNISearchFolderCallback 002");
  if (answer <= 0) return false;
  // The hit is delivered before the limit is tested. With a limit of 200, hit 199 lets the search
  // go on, and hit 200 still reaches Java and then stops it.
  return static_cast<uint32_t>(NumTotalHits) < cb->ulMaxHits;
}

// Reports message 461 with the hit count when the search stopped at the hit limit.
void ReportLimit(JNIEnv* env, jobject result, SESSION* s, const CsvRtn& rtn) {
  uint32_t count = static_cast<uint32_t>(CsvGetNumHits(s->csv.pServer, s->csv.pFolder));
  if (rtn.Msg.ID == CSV_MSG_TOO_MANY_HITS || count == Config.ulMaxHits) {
    // The insert points at the local count, which stays valid until the message has been built by
    // the call on the next line.
    CsvMsgData insert{&count, CSV_UINT};
    vek::jni::SetReturnCodeAndMessage(env, result, s, kMsgTooManyHits, &insert, 1);
  }
}

// The segment of a segment criterion whose selection text is `text`; the last one when none.
CsvSegment* SegmentFor(CsvServer* server, CsvCrit* crit, const std::string& text) {
  if (crit->NumSegments <= 0 || crit->pSegments == nullptr) return nullptr;
  for (CsvNum k = 0; k < crit->NumSegments; ++k) {
    const char* t = CsvGetSegmentSelectionLineText(server, &crit->pSegments[k], 0);
    if (t != nullptr && text == t) return &crit->pSegments[k];
  }
  return &crit->pSegments[crit->NumSegments - 1];
}

std::string Lower(std::string t) {
  // The cast to unsigned char matters for bytes above 127: where char is signed they would reach
  // tolower as negative numbers, for which its behaviour is undefined.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

}  // namespace

namespace vek::jni {

// The usual first step of the natives here. An unknown handle is written to the result, and the
// caller just has to return its own failure value.
SESSION* SessionOrReport(JNIEnv* env, jint handle, jobject result) {
  SESSION* s = FindSession(handle);
  if (s == nullptr) InvalidSession(env, result);
  return s;
}

// Besides checking, this opens the folder that the Java object names and makes it the session's
// current folder. The natives call it before they use s->csv.pFolder, since an earlier call may
// have worked on another folder. When OpenFolder fails before asking client services, the result
// gets an okay code without a message, and the native's return value carries the failure.
bool FolderOrReport(JNIEnv* env, SESSION* s, jobject folder, jobject result) {
  CsvRtn rtn;
  if (OpenFolder(env, s, folder, &rtn)) return true;
  SetReturnCodeAndMessage(env, result, s, rtn);
  return false;
}

// The braces leave the method ids, the value array, the hit limit and bPieceLost at zero, and the
// caller sets those it needs. The record holds the JNIEnv and the local references of the running
// native call, so it must not outlive that call. The folder object fills both object members: the
// retrieval callbacks use jobjCallback and DeliverHit uses jobjFolder.
CALLBACKDATA FolderCallbackData(JNIEnv* env, SESSION* s, jobject folder) {
  CALLBACKDATA cb{};
  cb.env = env;
  cb.pSession = s;
  cb.jobjCallback = folder;
  cb.jobjFolder = folder;
  return cb;
}

// Asks the Java object for its name, converts it and opens that folder in the session. rtn is
// written before the first test, so callers may pass an uninitialised record. When no logon
// exists, or the name cannot be read or converted, the answer is false with the neutral record.
bool OpenFolder(JNIEnv* env, SESSION* s, jobject folder, CsvRtn* rtn) {
  *rtn = NoRecord();
  if (s->csv.pServer == nullptr || !CsvLoggedOn(s->csv.pServer)) return false;
  Local<jclass> cls(env, ClassOf(env, folder, "apiP_OpenFolder() 001"));
  if (!cls) return false;
  jmethodID get_name =
      Method(env, cls.get(), "getName", "()Ljava/lang/String;", "apiP_OpenFolder() 001");
  if (get_name == nullptr) return false;
  Local<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(folder, get_name)));
  if (Check(env, "apiP_OpenFolder() 002") || !name) return false;
  std::optional<std::string> text =
      JavaToConfigured(env, s, name.get(), "Util_Convert failure apiP_OpenFolder()");
  if (!text) return false;
  // A name that does not fit is refused with its own message. Opening a shortened name could reach
  // a different folder.
  if (!CopyField(s->szFolder, sizeof s->szFolder, *text)) {
    Log("apiP_OpenFolder(): folder name too long");
    rtn->RC = CSV_RC_MISC_ERROR;
    rtn->Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
    return false;
  }
  Log("Opening [%s]", s->szFolder);
  *rtn = CsvOpenFolder(s->csv.pServer, s->szFolder, &s->csv.pFolder);
  return rtn->RC == CSV_RC_OKAY;
}

// Turns one hit into a HitCallback call with its id text, type, location and display values.
// Returns 1 to go on, 0 when Java answers false or throws, and -1 when the id text cannot be made.
// Both the search callback and the delivery after a search without callback use it, and both stop
// on 0 or less.
int DeliverHit(CALLBACKDATA* cb, CsvFolder* folder, CsvHit* hit, jobjectArray values,
               const char* label_values, const char* label_docid) {
  JNIEnv* env = cb->env;
  SESSION* s = cb->pSession;
  CsvServer* server = s->csv.pServer;
  // The same array is refilled for each hit, so a Java callback that wants to keep the values has
  // to copy them. The array needs at least NumDisplayCrit elements. When it could not be made, the
  // loop is skipped and Java receives null for the values.
  for (CsvNum i = 0; i < folder->NumDisplayCrit && values != nullptr; ++i) {
    const char* v = CsvGetHitValue(server, folder, hit, folder->DisplayOrder[i]);
    Local<jstring> t(env, JString(env, s, v, label_values));
    env->SetObjectArrayElement(values, i, t.get());
    Check(env, label_values);
  }
  // The id is saved in two passes: the first has no buffer and gives the size needed, the second
  // writes the text. Both pass the same bAddFieldsToDocid setting, since it affects what is
  // written. The natives that restore a hit from an id pass that setting too.
  const CsvNum need = CsvSaveHitInBuffer(server, folder, hit, nullptr, 0, 0, 0, 0, nullptr,
                                         Config.bAddFieldsToDocid);
  std::string docid;
  try {
    // At least one byte is reserved even if the size comes back as zero or less, so the string has
    // a buffer to hand out and the strlen below finds a terminator.
    docid.assign(static_cast<size_t>(std::max<CsvNum>(need, 1)), '\0');
  } catch (const std::bad_alloc&) {
    // This can run inside the client services search, so the exception is turned into an answer
    // here and does not travel through their code.
    return -1;
  }
  CsvSaveHitInBuffer(server, folder, hit, nullptr, 0, 0, 0, 0, docid.data(),
                     Config.bAddFieldsToDocid);
  docid.resize(std::strlen(docid.c_str()));
  Local<jstring> jdocid(env, JString(env, s, docid.c_str(), label_docid));
  if (!jdocid) return -1;
  const CsvDocLocation location = CsvGetHitDocLocation(hit);
  Log("Document Location = %d", static_cast<int>(location));
  const CsvDocType type = CsvGetDocTypeForHit(hit);
  // Without HitCallback the call is skipped: the hit stays in the list and the search goes on.
  if (cb->midHitCallback == nullptr) return 1;
  const jboolean answer =
      env->CallBooleanMethod(cb->jobjFolder, cb->midHitCallback, jdocid.get(),
                             static_cast<jchar>(type), static_cast<jint>(location), values);
  // An exception in the Java callback counts as a wish to stop, just like the answer false.
  if (Check(env, label_docid)) return 0;
  return answer ? 1 : 0;
}

}  // namespace vek::jni

extern "C" {

// Passes name and description of each folder to addFolder on the Java server object. Returns 0
// when there was at least one folder in the list and 1 otherwise. A folder whose name or
// description cannot be converted is logged and left out, and the call still succeeds.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetFolders(
    JNIEnv* env, jobject, jint session, jobject server, jstring criteria, jobject result) {
  Log("apiGetFolders  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  if (s->csv.pServer == nullptr || !CsvLoggedOn(s->csv.pServer)) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, kMsgNoFolders, nullptr, 0);
    return 1;
  }
  Local<jclass> cls(env, vek::jni::ClassOf(env, server, "apiGetFolders 001"));
  jmethodID add_folder =
      cls ? vek::jni::Method(env, cls.get(), "addFolder", "(Ljava/lang/String;Ljava/lang/String;)V",
                             "apiGetFolders 001")
          : nullptr;
  // A null criteria skips the query and lists what the server record already holds. The same
  // happens when the pattern cannot be converted.
  if (criteria != nullptr) {
    std::optional<std::string> pattern =
        vek::jni::JavaToConfigured(env, s, criteria, "Util_Convert failure apiGetFolders() 001");
    if (pattern) CsvFolderQueryByName(s->csv.pServer, pattern->c_str());
  }
  const CsvNum n = CsvGetNumFolders(s->csv.pServer);
  if (n <= 0) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, kMsgNoFolders, nullptr, 0);
    return 1;
  }
  std::vector<CsvFolderName> names;
  try {
    names.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    // Both inserts of this message are passed as text, so the line number is turned into a string
    // first. That string has to live until SetReturnCodeAndMessage returns.
    const std::string line = std::to_string(__LINE__);
    CsvMsgData inserts[2] = {{const_cast<char*>(__FILE__), CSV_STRING},
                             {const_cast<char*>(line.c_str()), CSV_STRING}};
    vek::jni::SetReturnCodeAndMessage(env, result, s, kMsgNoMemory, inserts, 2);
    return 1;
  }
  // The call is given no count, so names must already have room for as many entries as
  // CsvGetNumFolders reported. Nothing that changes the folder list may come between the two
  // calls.
  CsvGetAllFolderNames(s->csv.pServer, names.data());
  for (const CsvFolderName& f : names) {
    Local<jstring> name(env, JString(env, s, f.pName, "apiGetFolders 002"));
    if (!name) {
      Log("Util_Convert failure apiGetFolders() 003");
      continue;
    }
    Local<jstring> desc(env, JString(env, s, f.pDesc, "apiGetFolders 003"));
    if (!desc) {
      Log("Util_Convert failure apiGetFolders() 002");
      continue;
    }
    if (add_folder != nullptr) {
      env->CallVoidMethod(server, add_folder, name.get(), desc.get());
      Check(env, "apiGetFolders 004");
    }
  }
  Log("apiGetFolders  001 ---------------------->");
  return 0;
}

// Opens the folder and describes it to the Java object in this order: application groups, display
// order, criteria, sort order. A Java method that is not found, or a text that cannot be
// converted, costs just the part that needs it, and the call still returns 0. It returns 1 for an
// unknown session, a missing class or a folder that does not open.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiOpenFolder(JNIEnv* env, jobject,
                                                                          jint session,
                                                                          jobject folder,
                                                                          jobject result) {
  Log("apiOpenFolder  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  Local<jclass> cls(env, vek::jni::ClassOf(env, folder, "VekWebInterface_apiOpenFolder 001"));
  if (!cls) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, NoRecord());
    return 1;
  }
  const char* kLabel = "VekWebInterface_apiOpenFolder 001";
  jmethodID set_sort =
      vek::jni::Method(env, cls.get(), "setFolderSortOrder",
                       "([Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;)V", kLabel);
  jmethodID set_display =
      vek::jni::Method(env, cls.get(), "setDisplayOrder", "([Ljava/lang/String;)V", kLabel);
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return 1;
  CsvServer* server = s->csv.pServer;
  CsvFolder* f = s->csv.pFolder;

  // Application groups.
  jmethodID add_group =
      vek::jni::Method(env, cls.get(), "addApplGroup", "(Ljava/lang/String;)V", kLabel);
  const CsvNum groups = CsvGetNumApplGroupsInFolder(f);
  for (CsvNum k = 0; k < groups && add_group != nullptr; ++k) {
    Local<jstring> g(env, JString(env, s, CsvGetApplGroupNameFromFolder(f, k),
                                  "VekWebInterface_apiOpenFolder 002"));
    if (!g) continue;
    CallWithObject(env, folder, add_group, g.get(), "VekWebInterface_apiOpenFolder 002");
  }

  // Display order.
  {
    std::vector<std::string> names;
    for (CsvNum i = 0; i < f->NumDisplayCrit; ++i) {
      const char* n = CsvGetCritName(f, f->DisplayOrder[i]);
      names.emplace_back(n != nullptr ? n : "");
    }
    Local<jobjectArray> arr(env, StringArray(env, s, names, "VekWebInterface_apiOpenFolder 003"));
    if (arr)
      CallWithObject(env, folder, set_display, arr.get(), "VekWebInterface_apiOpenFolder 003");
  }

  // Criteria.
  Local<jclass> crit_class(env, vek::jni::FindClass(env, "com/zel/vumo/xq/XQCriteria",
                                                    "VekWebInterface_apiOpenFolder 004"));
  jmethodID add_criteria =
      vek::jni::Method(env, cls.get(), "addCriteria", "(Lcom/zel/vumo/xq/XQCriteria;)V", kLabel);
  if (crit_class) {
    const char* kc = "VekWebInterface_apiOpenFolder 004";
    jclass cc = crit_class.get();
    jmethodID init = vek::jni::Method(env, cc, "<init>", "(Ljava/lang/String;)V", kc);
    jmethodID set_ops = vek::jni::Method(env, cc, "setValidOperands", "([I)V", kc);
    jmethodID set_operand = vek::jni::Method(env, cc, "setOperand", "(I)V", kc);
    jmethodID set_max_entry = vek::jni::Method(env, cc, "setMaxEntryChars", "(I)V", kc);
    jmethodID set_max_display = vek::jni::Method(env, cc, "setMaxDisplayChars", "(I)V", kc);
    jmethodID set_type = vek::jni::Method(env, cc, "setType", "(C)V", kc);
    jmethodID set_subtype = vek::jni::Method(env, cc, "setSubType", "(C)V", kc);
    jmethodID set_qual = vek::jni::Method(env, cc, "setFieldQualifier", "(C)V", kc);
    jmethodID set_dspl_qual = vek::jni::Method(env, cc, "setDisplayFmtQual", "(C)V", kc);
    jmethodID set_def_qual = vek::jni::Method(env, cc, "setDefaultFmtQual", "(C)V", kc);
    jmethodID set_dspl_fmt =
        vek::jni::Method(env, cc, "setDisplayFmt", "(Ljava/lang/String;)V", kc);
    jmethodID set_def_fmt = vek::jni::Method(env, cc, "setDefaultFmt", "(Ljava/lang/String;)V", kc);
    jmethodID set_value = vek::jni::Method(env, cc, "setSearchValue", "(Ljava/lang/String;)V", kc);
    jmethodID set_values =
        vek::jni::Method(env, cc, "setSearchValues", "(Ljava/lang/String;Ljava/lang/String;)V", kc);
    jmethodID set_valid = vek::jni::Method(env, cc, "setValidValues", "([Ljava/lang/String;)V", kc);
    jmethodID set_mask = vek::jni::Method(env, cc, "setFieldIdMask", "(III)V", kc);
    jmethodID add_mapping =
        vek::jni::Method(env, cc, "addDBFieldMapping",
                         "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", kc);
    for (CsvNum q = 0; q < f->NumQueryCrit && init != nullptr; ++q) {
      const CsvNum c = f->QueryOrder[q];
      // q is the place in the query order and c is the criterion's number; the client calls below
      // want c. A number outside the criteria array is skipped before it is used as an index.
      if (c < 0 || c >= f->NumCrit) continue;
      CsvCrit& crit = f->Crit[c];
      const char* k5 = "VekWebInterface_apiOpenFolder 005";
      Local<jstring> name(env, JString(env, s, CsvGetCritName(f, c), k5));
      if (!name) continue;
      // A new Java object is filled for each criterion and handed to the folder at the end of the
      // pass. The lambdas below work on this object and do nothing when their method id is null.
      Local<jobject> obj(env, env->NewObject(cc, init, name.get()));
      if (Check(env, k5) || !obj) continue;
      jobject o = obj.get();
      auto call_int = [&](jmethodID m, jint v) {
        if (m == nullptr) return;
        env->CallVoidMethod(o, m, v);
        Check(env, k5);
      };
      auto call_char = [&](jmethodID m, char v) {
        if (m == nullptr) return;
        // Going through unsigned char keeps a byte above 127 from being sign-extended where char
        // is signed: 0xE4 arrives in Java as 0x00E4 and not as 0xFFE4.
        env->CallVoidMethod(o, m, static_cast<jchar>(static_cast<unsigned char>(v)));
        Check(env, k5);
      };
      auto call_text = [&](jmethodID m, const std::string& v) {
        if (m == nullptr) return;
        Local<jstring> t(env, JString(env, s, v.c_str(), k5));
        if (!t) return;
        env->CallVoidMethod(o, m, t.get());
        Check(env, k5);
      };
      auto call_array = [&](jmethodID m, const std::vector<std::string>& v) {
        if (m == nullptr) return;
        Local<jobjectArray> arr(env, StringArray(env, s, v, k5));
        if (!arr) return;
        env->CallVoidMethod(o, m, arr.get());
        Check(env, k5);
      };

      // Permitted operators, in ascending bit order.
      const CsvNum nops = std::clamp<CsvNum>(crit.NumPermittedSearchOperators, 0, 12);
      std::vector<jint> ops;
      // Splits the mask into single operators. A mask of 0x403 with a count of 3 gives 1, 2 and
      // 1024. The loop ends after the twelfth bit or as soon as the count is reached, so a count
      // lower than the number of set bits keeps the lowest ones.
      for (CsvOp bit = 0x1; bit <= 0x800 && static_cast<CsvNum>(ops.size()) < nops; bit <<= 1)
        if ((crit.PermittedSearchOperators & bit) != 0) ops.push_back(static_cast<jint>(bit));
      // Fills up with zeros when the count is higher than the number of bits found, so the Java
      // array has the announced length: the same mask with a count of 4 gives 1, 2, 1024 and 0.
      ops.resize(static_cast<size_t>(nops), 0);
      if (set_ops != nullptr) {
        Local<jintArray> arr(env, env->NewIntArray(static_cast<jsize>(ops.size())));
        if (!Check(env, k5) && arr) {
          env->SetIntArrayRegion(arr.get(), 0, static_cast<jsize>(ops.size()), ops.data());
          if (!Check(env, k5)) {
            env->CallVoidMethod(o, set_ops, arr.get());
            Check(env, k5);
          }
        }
      }
      call_int(set_operand, static_cast<jint>(crit.DefSearchOperator));
      call_char(set_type, static_cast<char>(crit.Type));
      call_char(set_subtype, CsvGetFolderFieldType(f, c));
      const char qual = CsvGetFolderFieldQual(f, c);
      call_char(set_qual, qual);
      if (set_mask != nullptr) {
        const uint32_t mask = CsvGetFolderFieldMask(f, nullptr, c);
        // The bits are passed unshifted, so Java gets 0 or the bit's own value. A mask of 5
        // arrives as 1, 0 and 4, and the receiver has to test for non-zero and not for 1.
        env->CallVoidMethod(o, set_mask, static_cast<jint>(mask & 1), static_cast<jint>(mask & 2),
                            static_cast<jint>(mask & 4));
        Check(env, k5);
      }
      call_int(set_max_entry, crit.MaxEntryChars);
      call_int(set_max_display, crit.MaxDisplayChars);

      auto default_value = [&](CsvNum n) {
        const char* v = CsvGetCritDefaultValue(server, f, c, n);
        return std::string(v != nullptr ? v : "");
      };
      // The type decides which defaults Java gets: N a single value or a pair, T, A and Z one
      // text, C and S a list of valid values. Other types get none.
      switch (crit.Type) {
        case 'N': {
          const std::string first = default_value(0);
          // The default operator decides how many defaults are read. A pair goes to Java in one
          // call and just when both texts could be converted, so the object does not end up with
          // half a range.
          if (IsPair(crit.DefSearchOperator)) {
            const std::string second = default_value(1);
            if (set_values != nullptr) {
              Local<jstring> a(env, JString(env, s, first.c_str(), k5));
              Local<jstring> b(env, JString(env, s, second.c_str(), k5));
              if (a && b) {
                env->CallVoidMethod(o, set_values, a.get(), b.get());
                Check(env, k5);
              }
            }
          } else {
            call_text(set_value, first);
          }
          // Formats are asked for just with these four field qualifiers. Each format that is not
          // empty is sent together with its own qualifier; an empty one leaves the Java object's
          // value untouched.
          if (qual == 'C' || qual == 'D' || qual == 'T' || qual == 'Z') {
            char def_fmt[256] = "", dspl_fmt[256] = "";
            char def_qual = 0, dspl_qual = 0;
            if (CsvGetCritDefaultAndDisplayFormats(f, c, def_fmt, &def_qual, dspl_fmt,
                                                   &dspl_qual) == 0) {
              if (def_fmt[0] != '\0') {
                call_text(set_def_fmt, def_fmt);
                call_char(set_def_qual, def_qual);
              }
              if (dspl_fmt[0] != '\0') {
                call_text(set_dspl_fmt, dspl_fmt);
                call_char(set_dspl_qual, dspl_qual);
              }
            }
          }
          break;
        }
        case 'T':
        case 'A':
        case 'Z':
          call_text(set_value, default_value(0));
          break;
        case 'C': {
          std::vector<std::string> choices;
          // A null choice is sent as an empty string, so the list keeps the length and order of
          // the folder's own.
          for (CsvNum k = 0; k < crit.NumChoices && crit.ppChoices != nullptr; ++k)
            choices.emplace_back(crit.ppChoices[k] != nullptr ? crit.ppChoices[k] : "");
          call_array(set_valid, choices);
          break;
        }
        case 'S': {
          std::vector<std::string> segs;
          for (CsvNum k = 0; k < crit.NumSegments && crit.pSegments != nullptr; ++k) {
            // These selection texts are what SegmentFor compares against when Java sends one back
            // as a search value, so both places have to read the same line, number 0.
            const char* t = CsvGetSegmentSelectionLineText(server, &crit.pSegments[k], 0);
            segs.emplace_back(t != nullptr ? t : "");
          }
          call_array(set_valid, segs);
          break;
        }
        default:
          break;
      }

      // Field mappings, one per application group.
      for (CsvNum k = 0; k < groups && add_mapping != nullptr; ++k) {
        std::string db[2];
        for (CsvNum idx = 0; idx < 2; ++idx) {
          if (!CsvFolderApplGrpFieldsMapped(f, k, c, idx)) continue;
          const char* n = CsvGetFolderFldDBName(f, k, c, idx);
          if (n != nullptr) db[idx] = n;
        }
        Local<jstring> g(env, JString(env, s, CsvGetApplGroupNameFromFolder(f, k), k5));
        Local<jstring> d0(env, JString(env, s, db[0].c_str(), k5));
        Local<jstring> d1(env, JString(env, s, db[1].c_str(), k5));
        if (!g || !d0 || !d1) continue;
        env->CallVoidMethod(o, add_mapping, g.get(), d0.get(), d1.get());
        Check(env, k5);
      }
      // The criterion is added last, when its setters have been called, so the folder object does
      // not see a half-filled one.
      CallWithObject(env, folder, add_criteria, o, "VekWebInterface_apiOpenFolder 006");
    }
  }

  // Sort order.
  {
    std::vector<std::string> names, positions, directions;
    for (CsvNum i = 0; i < f->NumSortCrit; ++i) {
      const char* n = CsvGetCritName(f, f->SortOrder[i].CritNum);
      names.emplace_back(n != nullptr ? n : "");
      // Positions are sent as texts that count from 1, the same counting that
      // apiSearchWithCriteria expects back from getSortOrder. Two keys, the first descending and
      // the second ascending, give the positions 1 and 2 and the directions false and true.
      positions.push_back(std::to_string(i + 1));
      directions.emplace_back(f->SortOrder[i].Ascending ? "true" : "false");
    }
    Local<jobjectArray> a(env, StringArray(env, s, names, "VekWebInterface_apiOpenFolder 003-2"));
    Local<jobjectArray> b(env,
                          StringArray(env, s, positions, "VekWebInterface_apiOpenFolder 003-2A"));
    Local<jobjectArray> d(env,
                          StringArray(env, s, directions, "VekWebInterface_apiOpenFolder 003-2B"));
    // The three arrays belong together by index, so they are passed as a set or not at all.
    if (set_sort != nullptr && a && b && d) {
      env->CallVoidMethod(folder, set_sort, a.get(), b.get(), d.get());
      Check(env, "VekWebInterface_apiOpenFolder 003-2B");
    }
  }
  Log("apiOpenFolder  001 ---------------------->");
  return 0;
}

// Runs a search with a condition text from Java; the hits reach HitCallback while the search is
// running. Returns -1 for a null condition, before the session is even looked up, 1 for a failure,
// and 0 for a finished search as well as for one stopped by the limit or by Java.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiSearchWithSQL(
    JNIEnv* env, jobject, jint session, jobject folder, jstring sql, jstring date1, jstring date2,
    jstring dateFmt, jstring appl_grp, jobject result) {
  Log("apiSearchWithSQL  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  if (sql == nullptr) return -1;
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return 1;
  CsvFolder* f = s->csv.pFolder;
  CALLBACKDATA cb = vek::jni::FolderCallbackData(env, s, folder);
  Local<jclass> cls(env, vek::jni::ClassOf(env, folder, "apiSearchWithSQL 001"));
  if (cls)
    cb.midHitCallback =
        vek::jni::Method(env, cls.get(), "HitCallback",
                         "(Ljava/lang/String;CI[Ljava/lang/String;)Z", "apiSearchWithSQL 001");
  // The array has one element per criterion of the folder, while DeliverHit fills the leading ones
  // by display position. Elements beyond the displayed criteria stay null.
  Local<jobjectArray> values(env, EmptyArray(env, f->NumCrit, "apiSearchWithSQL 002"));
  cb.jobjArr = values.get();
  cb.ulMaxHits = Config.ulMaxHits;
  // Old hits are removed first, so that the count read by ReportLimit covers this search alone.
  CsvDestroyAllHits(s->csv.pServer, f);
  // The callback finds cb through this pointer. cb is a local variable, so the pointer is cleared
  // right after the search, and no return may be added in between without clearing it too.
  f->pUserData = &cb;
  auto take = [&](jstring t, const char* failure) {
    return vek::jni::JavaToConfigured(env, s, t, failure);
  };
  // Texts that cannot be had are treated in two ways: the condition and the dates fall back to an
  // empty string, while the date format and the application group go to client services as null
  // pointers.
  const std::optional<std::string> q = take(sql, "Util_Convert failure apiSearchWithSQL() 001");
  const std::string d1 = take(date1, "Util_Convert failure apiSearchWithSQL() 002").value_or("");
  const std::string d2 = take(date2, "Util_Convert failure apiSearchWithSQL() 003").value_or("");
  const std::optional<std::string> fmt =
      take(dateFmt, "Util_Convert failure apiSearchWithSQL() 004");
  const std::optional<std::string> ag =
      take(appl_grp, "Util_Convert failure apiSearchWithSQL() 005");
  Log("appl_group_name=%s", ag ? ag->c_str() : "NULL");
  const CsvRtn rtn = CsvSearchFolderWithSQL(
      s->csv.pServer, f, q ? q->c_str() : "", d1.c_str(), d2.c_str(), fmt ? fmt->c_str() : nullptr,
      ag ? ag->c_str() : nullptr, false, JNISearchFolderCallback, nullptr);
  f->pUserData = nullptr;
  if (rtn.RC == CSV_RC_OKAY) return 0;
  // A cancel comes from the callback's false answer or from a limit. The hits found so far have
  // already been delivered, so the call counts as a success, with a message added when the limit
  // was the cause.
  if (rtn.RC == CSV_RC_CANCEL) {
    ReportLimit(env, result, s, rtn);
    return 0;
  }
  vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
  return 1;
}

// Fills the folder's criteria from the Java objects, searches, and delivers the hits either during
// the search, when the folder object has a callback, or afterwards from the hit list. A criterion
// without a value falls back to its default operator and values. Returns 0 also for a cancelled
// search and 1 for a failure.
JNIEXPORT jint JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiSearchWithCriteria(
    JNIEnv* env, jobject, jint session, jobject folder, jobject result) {
  Log("apiSearchWithCriteria  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return 1;
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return 1;
  CsvServer* server = s->csv.pServer;
  CsvFolder* f = s->csv.pFolder;
  const char* kl = "apiSearchWithCriteria 001";
  Local<jclass> cls(env, vek::jni::ClassOf(env, folder, kl));
  // If the class cannot be had, the method ids below stay null. The search then still runs with
  // the folder's defaults, its own sort order and no callback.
  jclass fc = cls.get();
  jmethodID get_criteria =
      fc ? vek::jni::Method(env, fc, "getCriteria",
                            "(Ljava/lang/String;)Lcom/zel/vumo/xq/XQCriteria;", kl)
         : nullptr;
  jmethodID is_sort = fc ? vek::jni::Method(env, fc, "isSortEnabled", "()Z", kl) : nullptr;
  jmethodID has_cb = fc ? vek::jni::Method(env, fc, "hasXQCallback", "()Z", kl) : nullptr;
  jmethodID or_search = fc ? vek::jni::Method(env, fc, "getOrSearchCriteria", "()Z", kl) : nullptr;
  jmethodID hit_cb = fc ? vek::jni::Method(env, fc, "HitCallback",
                                           "(Ljava/lang/String;CI[Ljava/lang/String;)Z", kl)
                        : nullptr;
  Local<jclass> crit_class(env, vek::jni::FindClass(env, "com/zel/vumo/xq/XQCriteria", kl));
  jclass cc = crit_class.get();
  if (cc != nullptr) vek::jni::Method(env, cc, "getName", "()Ljava/lang/String;", kl);
  jmethodID get_operand = cc ? vek::jni::Method(env, cc, "getOperand", "()I", kl) : nullptr;
  jmethodID get_ascending = cc ? vek::jni::Method(env, cc, "getAscending", "()Z", kl) : nullptr;
  jmethodID get_sort = cc ? vek::jni::Method(env, cc, "getSortOrder", "()I", kl) : nullptr;
  jmethodID get_values =
      cc ? vek::jni::Method(env, cc, "getSearchValues", "()[Ljava/lang/String;", kl) : nullptr;

  // The value texts the criteria point at during the search; a deque keeps each in place.
  std::deque<std::string> texts;
  // Returns a writable pointer into the stored string. A short string may keep its characters
  // inside the string object itself, so a container that moves its elements when it grows would
  // break the pointers handed out before.
  auto own = [&texts](std::string t) -> char* {
    texts.push_back(std::move(t));
    return texts.back().data();
  };
  bool sort_enabled = false;
  bool with_callback = false;
  // A criterion that takes part in the sort, gathered during the loop and put in order after it,
  // since Java's positions need not follow the query order.
  struct Placed {
    jint position;
    CsvNum crit;
    bool ascending;
  };
  std::vector<Placed> placed;
  const char* k2 = "apiSearchWithCriteria 002";
  for (CsvNum q = 0; q < f->NumQueryCrit; ++q) {
    const CsvNum c = f->QueryOrder[q];
    if (c < 0 || c >= f->NumCrit) continue;
    CsvCrit& crit = f->Crit[c];
    const char* crit_name = CsvGetCritName(f, c);
    Local<jstring> name(env, JString(env, s, crit_name, k2));
    jobject raw = nullptr;
    if (get_criteria != nullptr && name) {
      raw = env->CallObjectMethod(folder, get_criteria, name.get());
      if (Check(env, k2) && raw != nullptr) {
        env->DeleteLocalRef(raw);
        raw = nullptr;
      }
    }
    Local<jobject> obj(env, raw);
    // A criterion without an object is searched with its defaults, as one without values.
    std::optional<std::string> value1, value2;
    jint position = 0;
    if (obj) {
      jobject o = obj.get();
      if (get_operand != nullptr) {
        // The operator from Java is stored at once but counts just when a value comes with it;
        // without one, the default branch below replaces it.
        const jint op = env->CallIntMethod(o, get_operand);
        if (!Check(env, k2)) crit.SearchOperator = static_cast<CsvOp>(op);
      }
      if (get_values != nullptr) {
        Local<jobjectArray> arr(env,
                                static_cast<jobjectArray>(env->CallObjectMethod(o, get_values)));
        if (!Check(env, k2) && arr) {
          const jsize len = env->GetArrayLength(arr.get());
          if (len > 0) {
            Local<jstring> v0(env, static_cast<jstring>(env->GetObjectArrayElement(arr.get(), 0)));
            // A null first element leaves value1 unset, and the default decides. An empty string
            // is a value of its own and does not bring in the default. The second element is not
            // read unless the first is there.
            if (!Check(env, k2) && v0) {
              value1 = vek::jni::JavaToConfigured(env, s, v0.get(),
                                                  "Util_Convert failure apiSearchWithCriteria()");
              if (len > 1) {
                Local<jstring> v1(env,
                                  static_cast<jstring>(env->GetObjectArrayElement(arr.get(), 1)));
                if (!Check(env, k2) && v1)
                  value2 = vek::jni::JavaToConfigured(
                      env, s, v1.get(), "Util_Convert failure apiSearchWithCriteria()");
              }
            }
          }
        }
      }
      if (get_sort != nullptr) {
        position = env->CallIntMethod(o, get_sort);
        if (Check(env, k2)) position = 0;
      }
    }
    // This and the next question go to the folder object and not to the criterion. They are asked
    // again in each pass, and the last answer to hasXQCallback decides how the hits are delivered
    // after the loop.
    if (is_sort != nullptr) {
      sort_enabled = env->CallBooleanMethod(folder, is_sort);
      if (Check(env, k2)) sort_enabled = false;
    }
    if (has_cb != nullptr) {
      with_callback = env->CallBooleanMethod(folder, has_cb);
      if (Check(env, k2)) with_callback = false;
    }
    // Positions count from 1. A position of 0, or one beyond the number of query criteria, keeps
    // the criterion out of the sort keys.
    if (obj && position >= 1 && position <= f->NumQueryCrit && sort_enabled) {
      bool ascending = true;
      if (get_ascending != nullptr) {
        ascending = env->CallBooleanMethod(obj.get(), get_ascending);
        if (Check(env, k2)) ascending = true;
      }
      placed.push_back({position, c, ascending});
      Log("Name [%s] Num = [%d] Ascending[%d]", crit_name != nullptr ? crit_name : "",
          static_cast<int>(c), ascending ? 1 : 0);
    } else {
      Log("apiSearchNoCallback [%s]->CritNum = 0", crit_name != nullptr ? crit_name : "");
    }
    if (value1) {
      if (crit.Type == 'S') {
        // An empty text means no particular segment. Another text is looked up, and one that
        // matches no segment selects the last. The value pointers are cleared because a segment
        // criterion is described by its segment alone.
        crit.pSearchSegment = value1->empty() ? nullptr : SegmentFor(server, &crit, *value1);
        crit.pSearchValue[0] = crit.pSearchValue[1] = nullptr;
      } else if (IsPair(crit.SearchOperator)) {
        crit.pSearchValue[0] = own(*value1);
        // For a pair, a missing second value becomes an empty string, so both pointers are set
        // whenever the operator takes two values.
        crit.pSearchValue[1] = own(value2.value_or(""));
      } else {
        crit.pSearchValue[0] = own(*value1);
        crit.pSearchValue[1] = own("");
      }
      continue;
    }
    // No value given: the criterion's default decides.
    const char* d0 = CsvGetCritDefaultValue(server, f, c, 0);
    const std::string def0 = d0 != nullptr ? d0 : "";
    // Operator and values are taken from the defaults together. Keeping Java's operator here could
    // combine, for example, a between with a single default value.
    crit.SearchOperator = crit.DefSearchOperator;
    if (def0.empty()) {
      if (crit.Type == 'S') crit.pSearchSegment = nullptr;
      crit.pSearchValue[0] = own("");
      crit.pSearchValue[1] = own("");
      continue;
    }
    if (crit.Type == 'S') {
      // The default text all, in upper or lower case, stands for no segment restriction. This is
      // tested just for defaults; a text that comes from Java goes straight to the segment lookup.
      crit.pSearchSegment = Lower(def0) == "all" ? nullptr : SegmentFor(server, &crit, def0);
      crit.pSearchValue[0] = crit.pSearchValue[1] = nullptr;
      continue;
    }
    crit.pSearchValue[0] = own(def0);
    if (IsPair(crit.SearchOperator)) {
      const char* d1 = CsvGetCritDefaultValue(server, f, c, 1);
      crit.pSearchValue[1] = own(d1 != nullptr ? d1 : "");
    } else {
      crit.pSearchValue[1] = own("");
    }
  }
  // Sort keys in the order of their positions; the folder's own order stays when no
  // criterion names a position.
  if (!placed.empty()) {
    // Positions give an order and need not be dense: criteria at positions 4 and 1 become sort
    // keys 1 and 0. The stable sort keeps two criteria with the same position in query order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.position < b.position; });
    for (size_t i = 0; i < placed.size(); ++i) {
      f->SortOrder[i].CritNum = placed[i].crit;
      f->SortOrder[i].Ascending = placed[i].ascending;
    }
    f->NumSortCrit = static_cast<CsvNum>(placed.size());
  }

  // The list is emptied before the search, so the count and the walk below see this search's hits
  // alone.
  CsvDestroyAllHits(server, f);
  bool or_criteria = false;
  if (or_search != nullptr) {
    or_criteria = env->CallBooleanMethod(folder, or_search);
    if (Check(env, k2)) or_criteria = false;
  }
  Log("Search Criteria to be %sed", or_criteria ? "OR" : "AND");

  CALLBACKDATA cb = vek::jni::FolderCallbackData(env, s, folder);
  cb.midHitCallback = hit_cb;
  cb.ulMaxHits = Config.ulMaxHits;
  Local<jobjectArray> values(env, EmptyArray(env, f->NumDisplayCrit, "apiSearchWithCriteria 003"));
  cb.jobjArr = values.get();
  // Without a callback neither the pointer nor the function is handed over. The hits then just
  // collect in the folder's list and are delivered by the loop at the end.
  if (with_callback) f->pUserData = &cb;
  CsvInvlSearchInfo invalid{};
  CsvRtn rtn =
      CsvSearchFolder(server, f, or_criteria, false, nullptr,
                      with_callback ? JNISearchFolderCallback : nullptr, nullptr, &invalid);
  f->pUserData = nullptr;
  // The texts go with this call: no criterion may keep pointing at them.
  for (CsvNum q = 0; q < f->NumQueryCrit; ++q) {
    const CsvNum c = f->QueryOrder[q];
    if (c < 0 || c >= f->NumCrit) continue;
    f->Crit[c].pSearchValue[0] = f->Crit[c].pSearchValue[1] = nullptr;
  }

  const CsvNum count = CsvGetNumHits(server, f);
  // A search stopped with hits in the list (the folder's own hit limit, a cancel) counts as
  // a success: without the callback those hits still have to reach Java.
  if (rtn.RC == CSV_RC_CANCEL && count == 0) {
    ReportLimit(env, result, s, rtn);
    return 0;
  }
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_CANCEL) {
    vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
    return 1;
  }
  if (!with_callback) {
    uint32_t delivered = 0;
    // Delivers at most ulMaxHits hits: with a limit of 200 and 250 hits in the list, the first 200
    // reach Java. A hit counts once its callback has asked for more.
    for (CsvHit* h = CsvGetFirstHit(server, f); h != nullptr && delivered < Config.ulMaxHits;
         h = CsvGetNextHit(h), ++delivered) {
      const int answer = vek::jni::DeliverHit(&cb, f, h, values.get(), "apiSearchWithCriteria 004",
                                              "apiSearchWithCriteria 005");
      // A refusal by Java and an id that cannot be made both end the delivery. The search's own
      // record goes to the result, and the call still returns 0.
      if (answer <= 0) {
        vek::jni::SetReturnCodeAndMessage(env, result, s, rtn);
        break;
      }
    }
  }
  return 0;
}

// The folder is opened by name first, so that the one closed is the one the Java object stands
// for, whichever the session used last. There is no result object, so an unknown session or a
// failed open just ends the call.
JNIEXPORT void JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiCloseFolder(JNIEnv* env, jobject,
                                                                           jint session,
                                                                           jobject folder) {
  Log("apiCloseFolder  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::FindSession(session);
  if (s == nullptr) return;
  CsvRtn rtn;
  if (!vek::jni::OpenFolder(env, s, folder, &rtn)) return;
  CsvCloseFolder(s->csv.pServer, s->csv.pFolder, true);
  // Both pointers are cleared, since other natives test them: apiGetInfoFromDocid then finds no
  // open folder, and a later retrieve does not try to close a document of the closed folder.
  s->csv.pFolder = nullptr;
  s->csv.pDoc = nullptr;
}

// Returns the id text of a hit by its place in the folder's current list, counted from 1. Null is
// returned for an id below 1 or past the end, without a message for those two cases.
JNIEXPORT jstring JNICALL Java_com_zel_vumo_xq_VekWebInterface_apiGetDocId(JNIEnv* env, jobject,
                                                                           jint session,
                                                                           jobject folder, jint id,
                                                                           jobject result) {
  Log("apiGetDocId  <----------------------");
  Log("session_int=%d", static_cast<int>(session));
  SESSION* s = vek::jni::SessionOrReport(env, session, result);
  if (s == nullptr) return nullptr;
  if (!vek::jni::FolderOrReport(env, s, folder, result)) return nullptr;
  if (id < 1) return nullptr;
  CsvHit* hit = CsvGetFirstHit(s->csv.pServer, s->csv.pFolder);
  // Walks the list from its start, so the cost grows with id. For id 3 the loop takes two steps;
  // it stops early when the list ends.
  for (jint i = 1; i < id && hit != nullptr; ++i) hit = CsvGetNextHit(hit);
  if (hit == nullptr) return nullptr;
  // The id is saved in two passes, size first and text second, as in DeliverHit. Here the last
  // argument is fixed to true and does not follow the configuration, so the text can differ from
  // the one HitCallback received for the same hit. Both passes must use the same value, or the
  // size would not fit the text.
  const CsvNum need =
      CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, nullptr, true);
  std::string docid(static_cast<size_t>(std::max<CsvNum>(need, 1)), '\0');
  CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, docid.data(), true);
  docid.resize(std::strlen(docid.c_str()));
  return JString(env, s, docid.c_str(), "apiGetDocId 001");
}

}  // extern "C"
