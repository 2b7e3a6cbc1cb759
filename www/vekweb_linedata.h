// Line data as plain text: a line-data document (types 'L' and 'S') turned into UTF-8 text
// pages by the line-data engine of client services, for the retrieve and segment handlers.
#ifndef VEK_WWW_VEKWEB_LINEDATA_H_
#define VEK_WWW_VEKWEB_LINEDATA_H_

#include <cstdint>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// Runs the engine over the `size` bytes of `data` of the open line-data document `doc`
// (record format, carriage control, code page and logical view are the document's) and
// returns 0 with the text in `*output` (a new buffer, freed by the caller with free; a zero
// byte follows the `*output_size` bytes). Each line ends with "\n"; a page that follows
// another starts with "\f"; form feeds inside a line become blanks. Returns 1, with
// `*output` null and `*output_size` 0, when no temporary file could be made, the engine did
// not start, a line could not be written or memory is missing; nothing is written into the
// response. Thread-safe for distinct sessions and documents.
int Util_ConvertLineToAscii(CONFIG* cfg, SESSION* session, CsvDoc* doc, const char* data,
                            uint32_t size, char** output, uint32_t* output_size);

#endif  // VEK_WWW_VEKWEB_LINEDATA_H_
