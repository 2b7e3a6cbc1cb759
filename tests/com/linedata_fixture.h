// Helpers of the line-data engine tests: a document held in memory behind a file-request
// callback written as the gateway's, the code-page callback's table lines, and the pages of
// the text output.
#ifndef VEK_TESTS_COM_LINEDATA_FIXTURE_H_
#define VEK_TESTS_COM_LINEDATA_FIXTURE_H_

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vekclv.h"

namespace vek::clv::testing {

// The data of one document and what the engine wrote of it.
struct Source {
  Source() = default;
  explicit Source(std::string d) : data(std::move(d)) {}
  std::string data;
  int32_t pos = 0;
  int32_t page = 1;
  std::string out;
  std::vector<ArcIconvRC> errors;
};

// As the gateway answers: reads from memory, and writes each line with a form feed before
// every new page, form feeds in the text shown as blanks.
inline CsvBool FileRequest(CsvDoc* doc, char request, int32_t value, int32_t* ret, char* buf) {
  Source* s = static_cast<Source*>(doc->pUserData);
  const int32_t size = static_cast<int32_t>(s->data.size());
  switch (request) {
    case 'G':
      *ret = s->pos;
      return 1;
    case 'R': {
      if (s->pos >= size) return 0;
      const int32_t n = std::min(value, size - s->pos);
      std::memcpy(buf, s->data.data() + s->pos, n);
      *ret = n;
      s->pos += n;
      return 1;
    }
    case 'S':
      s->pos = value;
      return 1;
    case 'W': {
      if (*ret != s->page) {
        s->out += '\f';
        s->page = *ret;
      }
      std::string line(buf, buf + value);
      std::replace(line.begin(), line.end(), '\f', ' ');
      s->out += line;
      s->out += '\n';
      return 1;
    }
    default:
      return 1;
  }
}

// The table lines the code-page callback hands out (none when empty).
inline std::vector<std::string>& TableLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline CsvBool GetCodepage(int32_t, ClvCodepageEntry** entries, int32_t* num) {
  static std::unique_ptr<ClvCodepageEntry[]> rows;
  if (TableLines().empty()) return 0;
  rows = std::make_unique<ClvCodepageEntry[]>(TableLines().size());
  for (size_t i = 0; i < TableLines().size(); ++i)
    std::strncpy(rows[i], TableLines()[i].c_str(), sizeof(ClvCodepageEntry) - 1);
  *entries = rows.get();
  *num = static_cast<int32_t>(TableLines().size());
  return 1;
}

inline void IconvError(CsvDoc* doc, ArcIconvRC rc) {
  static_cast<Source*>(doc->pUserData)->errors.push_back(rc);
}

using Pages = std::vector<std::vector<std::string>>;

// Lines of a text, each ended by a newline.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// Pages of a text whose pages are divided by form feeds.
inline Pages PagesOfFormFeeds(const std::string& text) {
  Pages pages;
  size_t at = 0;
  while (at < text.size()) {
    size_t ff = text.find('\f', at);
    if (ff == std::string::npos) ff = text.size();
    pages.push_back(LinesOf(text.substr(at, ff - at)));
    at = ff + 1;
  }
  return pages;
}

inline Pages PagesOfLength(const std::string& text, size_t length) {
  const std::vector<std::string> lines = LinesOf(text);
  Pages pages;
  for (size_t i = 0; i < lines.size(); i += length)
    pages.emplace_back(lines.begin() + i, lines.begin() + std::min(i + length, lines.size()));
  return pages;
}

inline void RightTrim(Pages& pages) {
  for (auto& page : pages)
    for (auto& line : page)
      while (!line.empty() && line.back() == ' ') line.pop_back();
}

// A bare document of line data read through FileRequest.
inline CsvDoc MakeDoc(Source* s, char format, char cc, int32_t codepage) {
  CsvDoc d{};
  d.RecordFormat = format;
  d.CarriageControl = cc;
  d.Codepage = codepage;
  d.PrMode = 'N';
  d.LogView.Overstrike = 'S';
  d.LogView.NumLDFieldDisplayOrders = -1;
  d.pUserData = s;
  return d;
}

}  // namespace vek::clv::testing

#endif  // VEK_TESTS_COM_LINEDATA_FIXTURE_H_
