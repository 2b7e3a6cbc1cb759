// Document handlers of the gateway: retrieval of one document in the view its type and the
// request choose, the further segments of a large document, index updates, server printing
// and notes; with the data callbacks through which client services hand over the data.
#ifndef VEK_WWW_VEKWEB_RETRIEVE_H_
#define VEK_WWW_VEKWEB_RETRIEVE_H_

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;
struct CsvNote;

// The data callbacks; the session is the folder's user-data word. Data are kept in memory
// up to the configured DocSize, beyond it in a temporary file of the session's. False
// (which cancels the transfer) after a failure, with FileError set.
CsvBool DataCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen);
CsvBool SegCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen);
// Takes nothing.
CsvBool NoDataCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen);

// The accumulator ResourceDataCallback appends to; hung on the folder's user-data word.
struct ResourceAccumulator {
  char* pData;  // malloc'd
  uint32_t ulSize;
  bool bFailed;  // memory ran out
};
CsvBool ResourceDataCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen);

// Heading line `index` (1 or 2) of a note into `buffer` (kGuiMsgSize bytes).
void FormatHeader(CsvNote* pCsvNote, int index, char* buffer);

#endif  // VEK_WWW_VEKWEB_RETRIEVE_H_
