// The viewer's index table of an open document: its page layout, URL texts, page
// identifiers and document attributes, as big-endian words and NUL-terminated texts.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vekcsv.h"

namespace {

// Levels the viewer shows; a deeper one is shown at the top level.
constexpr uint32_t kMaxLevel = 25;
// Reserved up front so that a small table is built without regrowing the vector; a longer one
// still grows as needed.
constexpr size_t kFirstBuffer = 16 * 1024;

// Collects the table in memory. Numbers go out high byte first whatever the host's own order, so
// U32(258) appends 0, 0, 1, 2.
class BigEndianOut {
 public:
  BigEndianOut() { out_.reserve(kFirstBuffer); }
  void U8(uint8_t v) { out_.push_back(v); }
  void U32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<uint8_t>(v >> s));
  }
  // A null text still writes its NUL, so a reader counting texts never loses its place.
  void Str(const char* s) {
    if (s != nullptr) out_.insert(out_.end(), s, s + std::strlen(s));
    out_.push_back(0);
  }
  // Overwrites four bytes written earlier; `at` must be the offset of a word already in the
  // buffer, as nothing is appended here.
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  size_t size() const { return out_.size(); }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// Counts the closing NUL: "ab" gives 3, an empty text 1 and null 0. The 0 tells the reader that no
// bytes follow, which is why null URL texts are skipped below rather than passed to Str.
uint32_t TextLen(const char* s) {
  return s != nullptr ? static_cast<uint32_t>(std::strlen(s) + 1) : 0;
}

}  // namespace

// Returns a malloc'd buffer that the caller releases with free, or null without a document or
// memory. The size is zeroed first, so it reads 0 on each failure. The walk moves the document's
// current attribute.
char* CsvBuildIndexTable(CsvDoc* pCsvDoc, const char* URL, const char* URLParms,
                         uint32_t* pulSize) {
  if (pulSize != nullptr) *pulSize = 0;
  if (pCsvDoc == nullptr) return nullptr;
  try {
    BigEndianOut out;
    const CsvDoc& d = *pCsvDoc;
    const uint32_t segments = static_cast<uint32_t>(d.NumSegments);
    // Only the last segment may be partly filled: 3 segments of 100 pages with 20 in the last give
    // 20 + 2 * 100 = 220. Zero segments are handled apart because segments - 1 would wrap.
    const uint32_t pages = segments == 0
                               ? 0
                               : static_cast<uint32_t>(d.NumPagesInLastSegment) +
                                     (segments - 1) * static_cast<uint32_t>(d.NumPagesInSegment);
    const bool page_ids = d.PageIdentifiersAreValid != 0;
    const CsvNum attributes = CsvGetNumDocAttributes(pCsvDoc);
    out.U32(pages);
    out.U8(page_ids ? 1 : 0);
    out.U32(static_cast<uint32_t>(attributes));
    out.U32(segments);
    out.U32(static_cast<uint32_t>(d.NumPagesInSegment));
    out.U32(static_cast<uint32_t>(d.NumPagesInLastSegment));
    out.U32(TextLen(URL));
    out.U32(TextLen(URLParms));
    if (URL != nullptr) out.Str(URL);
    if (URLParms != nullptr) out.Str(URLParms);
    if (page_ids) {
      for (uint32_t p = 1; p <= pages; ++p)
        out.Str(CsvGetPageIdentifierForPage(pCsvDoc, static_cast<CsvPageNum>(p)));
    }
    uint32_t written = 0;
    for (char* name = CsvGetFirstDocAttribute(pCsvDoc);
         name != nullptr && written < static_cast<uint32_t>(attributes);
         name = CsvGetNextDocAttribute(pCsvDoc), ++written) {
      // The value walk reuses the document's attribute position; the name is kept first.
      const std::string attr = name;
      // Saved after the name walk has moved here and before the value walk can change it.
      const uint8_t index = vek::com::Priv(pCsvDoc)->CurrentAttributeIndex;
      out.Str(attr.c_str());
      // The number of values is known only after walking them, so a zero word holds the place
      // until PatchU32 fills it.
      const size_t count_at = out.size();
      out.U32(0);
      uint32_t values = 0;
      for (CsvDocAttributeValue* v = CsvGetFirstDocAttributeValue(pCsvDoc, attr.c_str());
           v != nullptr; v = CsvGetNextDocAttributeValue(pCsvDoc), ++values) {
        const uint32_t level = static_cast<uint32_t>(v->Level);
        // The unsigned cast turns a negative level into a huge one, so it too is shown as 1; 25
        // passes unchanged and 26 becomes 1.
        out.U32(level > kMaxLevel ? 1 : level);
        out.U32(static_cast<uint32_t>(v->PageNumber));
        out.Str(v->pValue);
      }
      out.PatchU32(count_at, values);
      // Must be put back before the loop's step runs, or CsvGetNextDocAttribute would go on from
      // wherever the value walk ended.
      vek::com::Priv(pCsvDoc)->CurrentAttributeIndex = index;
    }
    // The header counts the attributes written (a failed translation ends the names early).
    if (written != static_cast<uint32_t>(attributes))
      out.PatchU32(5, written);  // document_attributes
    auto* buf = static_cast<char*>(std::malloc(out.size()));
    if (buf == nullptr) return nullptr;
    std::memcpy(buf, out.bytes().data(), out.size());
    if (pulSize != nullptr) *pulSize = static_cast<uint32_t>(out.size());
    return buf;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
