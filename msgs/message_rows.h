// The rows of the message table: which message number each row index holds, and the record
// types of the built-in content. Callers hold row indices, so no row may ever be added,
// removed or moved: the numbers come from this one list of ranges.
#ifndef VEK_MSGS_MESSAGE_ROWS_H_
#define VEK_MSGS_MESSAGE_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "arcmsgs.h"

namespace vek::msgs {

struct NumberRange {
  int16_t first;
  int16_t last;  // inclusive
};

// Message numbers in row order: row 0 holds the first number of the first range.
inline constexpr NumberRange kNumberRanges[] = {
    {0, 0},       {13, 16},     {20, 27},     {30, 97},     {100, 120},   {122, 147},
    {149, 169},   {171, 176},   {178, 221},   {1000, 1026}, {1101, 1199}, {1201, 1202},
    {1301, 1311}, {2001, 2211}, {3001, 3027}, {3050, 3090}, {3100, 3180}, {3182, 3186},
    {3300, 3308}, {4010, 4049}, {4051, 4120}, {4200, 4204}, {4206, 4212}, {4300, 4329},
    {4400, 4401}, {4500, 4502}, {4600, 4602}, {4700, 4703}, {4800, 4808}, {4900, 4935},
    {5001, 5024}, {5400, 5448}, {6000, 6073}, {6080, 6126}, {6441, 6844}, {7000, 7016},
    {7200, 7343}, {7345, 7562}, {7700, 7706}, {7709, 7716}, {7720, 7745}, {8000, 8083},
    {8085, 8153}, {8300, 8319}, {8350, 8376},
};

constexpr int32_t CountRows() {
  int32_t n = 0;
  for (const NumberRange& r : kNumberRanges) n += r.last - r.first + 1;
  return n;
}

// The message number of row `row` (0 to kArcMsgRows - 1); -1 for any other row.
constexpr int32_t MessageNumberOfRow(int32_t row) {
  if (row < 0) return -1;
  for (const NumberRange& r : kNumberRanges) {
    const int32_t size = r.last - r.first + 1;
    if (row < size) return r.first + row;
    row -= size;
  }
  return -1;
}

constexpr bool RangesAscend() {
  int32_t previous = -1;
  for (const NumberRange& r : kNumberRanges) {
    if (r.first > r.last || r.first <= previous) return false;
    previous = r.last;
  }
  return true;
}

static_assert(CountRows() == kArcMsgRows);
static_assert(RangesAscend(), "message numbers must rise from row to row");
static_assert(MessageNumberOfRow(kArcMsgRows - 1) == 8376);

// Attributes of the rows that have no entry in kRowAttributes: an information message of the
// general log class that is only echoed to the caller, so that such a row is never stored
// in the System Log, written to the console or handed to the log program.
inline constexpr ArcMsgSeverity kDefaultSeverity = ARCMSG_SEV_INFORMATION;
inline constexpr ArcMsgLogMask kDefaultMask = ARCMSG_LOG_GENERAL;
inline constexpr ArcMsgLocation kDefaultLocation = ARCMSG_LOC_ECHO;

struct RowAttributes {
  int32_t row;
  int32_t number;  // the row's message number, restated so that a slip shows at compile time
  ArcMsgSeverity severity;
  ArcMsgLogMask mask;
  ArcMsgLocation location;
};

struct BuiltInText {
  int32_t row;
  int32_t number;  // as in RowAttributes
  const char* text;
};

// True when every entry names its row's own number and the rows strictly ascend.
template <typename Entry, std::size_t N>
constexpr bool EntriesMatchRows(const Entry (&entries)[N]) {
  int32_t previous = -1;
  for (const Entry& e : entries) {
    if (e.row <= previous || MessageNumberOfRow(e.row) != e.number) return false;
    previous = e.row;
  }
  return true;
}

}  // namespace vek::msgs

#endif  // VEK_MSGS_MESSAGE_ROWS_H_
