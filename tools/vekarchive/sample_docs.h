// The bytes of the sample archive's documents, each a small but real file of its kind: line
// data from a letter's text, an AFP document of two pages, a PDF, a GIF and a TIFF image, an
// e-mail carrying a PDF attachment, a compound document embedding a stored object, and the
// index text and segments of a large object.
#ifndef VEK_TOOLS_VEKARCHIVE_SAMPLE_DOCS_H_
#define VEK_TOOLS_VEKARCHIVE_SAMPLE_DOCS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vekcmsrv.h"

namespace vekarchive {

// What client services start with when the tool stores documents: English names, UTC, the
// build tree's locale directory.
CsvInitInfo InitInfo();

// Line data: the lines of `lines`, each ended by a line feed; a form feed before each line
// that `page_starts` names opens a new page.
std::string LineData(const std::vector<std::string>& lines, const std::vector<size_t>& page_starts);

// A PDF of one page per text in `pages`, each showing its text in Helvetica, with a correct
// cross-reference table.
std::string Pdf(const std::vector<std::string>& pages);

// An AFP document: Begin Document, per text in `pages` a Begin Page, a presentation-text
// record holding the text in EBCDIC (code page 037) and an End Page, then End Document.
std::string Afp(const std::vector<std::string>& pages);

// A resource group of AFP structured fields: one code page, as the statements use it.
std::string AfpResources();

// A GIF of 16 x 16 pixels in two colours (a frame round a filled square).
std::string Gif();

// An uncompressed grey-scale TIFF of 8 x 8 pixels (little-endian).
std::string Tiff();

// A raw MIME message of a text part and `attachment` as application/pdf named `file`.
std::string Mail(const std::string& from, const std::string& to, const std::string& subject,
                 const std::string& body, const std::string& file, const std::string& attachment);

// Where an embedded object lies: its stored object's name, the uncompressed offset and
// length, the compressed offset and length.
struct Embedded {
  std::string file;  // the file name the page shows
  std::string object;
  uint32_t off = 0, len = 0, comp_off = 0, comp_len = 0;
};

// A compound document of the body lines `body` and the embedded objects `parts`.
std::string Compound(const std::vector<std::string>& body, const std::vector<Embedded>& parts);

// Base64 of `data` in lines of 76 characters.
std::string Base64(const std::string& data);

}  // namespace vekarchive

#endif  // VEK_TOOLS_VEKARCHIVE_SAMPLE_DOCS_H_
