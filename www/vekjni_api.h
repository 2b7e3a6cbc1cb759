// The Java natives' folder and document work shared between their files: the opening of the
// folder that a Java folder object names, the hand-over of one hit to the folder object's
// HitCallback, and the client-services callbacks of the bulk retrieval. Each helper runs on
// the thread of the native that calls it, with that thread's JNIEnv.
#ifndef VEK_WWW_VEKJNI_API_H_
#define VEK_WWW_VEKJNI_API_H_

#include <jni.h>

#include <cstdint>

#include "vekcmsrv.h"
#include "vekjni.h"

struct SESSION;

namespace vek::jni {

// Opens the folder that `folder` names (its getName) in the session as csv.pFolder. False
// when the session is not logged on, the name is null, or the open fails; `*rtn` then holds
// the failure's return record (RC 0 and no message for the first two).
bool OpenFolder(JNIEnv* env, SESSION* session, jobject folder, CsvRtn* rtn);

// The session that `handle` names; null after reporting the invalid session in `result`.
SESSION* SessionOrReport(JNIEnv* env, jint handle, jobject result);

// OpenFolder, reporting a failure's return record in `result`.
bool FolderOrReport(JNIEnv* env, SESSION* session, jobject folder, jobject result);

// The callback record of a native that works for the folder object `folder`: its callbacks
// are called on that object, in this thread's environment. Method ids and the rest are unset.
CALLBACKDATA FolderCallbackData(JNIEnv* env, SESSION* session, jobject folder);

// Hands one hit to HitCallback of `cb->jobjFolder`: the values of the display criteria into
// `values` (element i for display criterion i), the document id text, the document type and
// location. Returns 1 when Java answered true (or the folder object has no HitCallback), 0
// when it answered false, -1 when the document id text could not be made.
int DeliverHit(CALLBACKDATA* cb, CsvFolder* folder, CsvHit* hit, jobjectArray values,
               const char* label_values, const char* label_docid);

// The bulk-retrieval callbacks, with the CALLBACKDATA in the server record's user-data word.
// HitHandleCallback calls HitHandleCallback(hit number, offset, length) on the folder object,
// the hit number being the hit's user-data word. BulkDataCallback hands one piece of the
// data stream to DataCallback as a byte array and cancels the running operation when Java
// answers false, or when the piece cannot be handed over (`bPieceLost` is then set, and no
// later piece is handed over either); it always answers true to client services.
int HitHandleCallback(CsvServer* pServer, CsvHit* pHit, uint32_t offset, uint32_t length);
CsvBool BulkDataCallback(CsvServer* pServer, char* pData, uint32_t length);

// A document-data callback for client services' document open: appends the data to pDocData
// of the SESSION in the folder record's user-data word, adding the length to DocDataSize.
// False when memory is missing or the buffer would pass 4 GiB. No native installs it.
CsvBool DocDataCallback(CsvFolder* pFolder, char* pData, unsigned int DataLen);

}  // namespace vek::jni

#endif  // VEK_WWW_VEKJNI_API_H_
