// Drives the parameter getters and setters with arbitrary text. The first input byte gives the
// room the caller's buffer has beyond the text; the rest is split at NUL bytes into the text,
// a name (view, field or query) and a value.
//
// Whatever the text, getters read nothing outside it, every setter keeps to the buffer's
// capacity (the buffer is exactly that size) and leaves it terminated, a value without line
// breaks that a setter wrote reads back and one with a line break is refused, every setter
// refuses the text unterminated (exactly its bytes, no NUL) and leaves it as it was, and the
// 420 header rewrite keeps the text's length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arcparms.h"

namespace {

// Takes the strings that getters hand over to their caller; std::free ignores null, so a getter
// that found nothing needs no test.
void Free(void* p) { std::free(p); }

// Calls the getters for their memory accesses alone and discards the results, except for the named
// query, whose pointers are checked. `b` must be terminated, since strlen runs on it below. The
// loop in the entry point calls this on what a setter left and again after ParmsFixBuffer.
void Getters(char* b, const char* name) {
  ParmsGetCCType(b);
  ParmsGetTrcPresent(b);
  ParmsGetPrMode(b);
  ParmsGetRecFm(b);
  ParmsGetCodepage(b);
  ParmsGetLrecl(b);
  Free(ParmsGetRecordDelimiter(b));
  ParmsGetPaperWidth(b);
  ParmsGetPaperLength(b);
  ParmsGetOrient(b);
  Free(ParmsGetExtension(b));
  ParmsGetPages(b);
  Free(ParmsGetPrintOptions(b));
  Free(ParmsGetHeaderValidationValue(b));
  Free(ParmsGetAfpToLineCommand(b));
  ParmsGetWEXLSynch(b);
  ParmsGetNumFields(b);
  Free(ParmsGetFields(b));
  ParmsGetNumViews(b);
  Free(ParmsGetViewNames(b));
  Free(ParmsGetDefaultViewName(b));
  ParmsGetViewBackgroundColor(b, name);
  ParmsGetViewGrayscale(b, name);
  ParmsGetViewZoom(b, name);
  ParmsGetViewLockHeaderRows(b, name);
  Free(ParmsGetViewFieldDisplayOrder(b, name));
  ParmsGetPrtOptionsCopies(b);
  Free(ParmsGetPrtOptionsSenderSubject(b));
  Free(ParmsGetPrtOptionsFrom(b, 1));
  int32_t begin = 0, end = 0;
  ParmsGetPrtOptionsPageRange(b, &begin, &end, 1);
  char* overlay_name = nullptr;
  char* overlay_file = nullptr;
  ParmsGetLocalPrintImageOverlay(b, &overlay_name, &overlay_file, 1);
  Free(overlay_name);
  Free(overlay_file);
  ParmsGetLoadPageIdentifier(b);
  Free(ParmsGetPostProcess(b));
  Free(ParmsGetPreProcessField(b, name));
  ParmsNamedQueryField q[4];
  // The 4 matches the size of `q`; the loop below indexes `q` up to n - 1 and relies on the getter
  // to stay within that. A zero or negative count skips the loop.
  const int n = ParmsGetNamedQuery(b, name, q, 4);
  const size_t len = std::strlen(b);
  for (int i = 0; i < n; ++i) {
    // The value has to be a slice of `b`, not a copy, so nothing is freed here. Its end may equal
    // b + len: an empty value at the very end of the text points at the terminator.
    if (q[i].pValue1 != nullptr && (q[i].pValue1 < b || q[i].pValue1 + q[i].value1_len > b + len))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Between 0 and 255 spare bytes. With 0 the buffer holds the text and its NUL exactly, so a
  // setter cannot make the text longer.
  const size_t room = data[0];
  std::vector<std::string> parts;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Stops after three pieces: "ab\0v\0x\0zz" gives "ab", "v" and "x", and "zz" is ignored.
  while (parts.size() < 3) {
    const size_t nul = in.find('\0');
    parts.emplace_back(in.substr(0, nul));
    // The last piece has already taken the whole tail. Going on would compute npos + 1, which
    // wraps to 0, remove nothing, and store the same tail again as the next piece.
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }
  // Pieces that did not arrive become empty strings, so name and value are never null. This has to
  // come before the references and pointers below are taken, because growing the vector may move
  // the strings.
  parts.resize(3);
  const std::string& text = parts[0];
  const char* name = parts[1].c_str();
  const char* value = parts[2].c_str();

  // A heap copy of exactly the text and its NUL, so that a read beyond the terminator leaves the
  // allocation, where a memory checker can see it.
  std::vector<char> ro(text.begin(), text.end());
  ro.push_back('\0');
  Getters(ro.data(), name);

  using Setter = ParmsRC (*)(char*, size_t, const char*, const char*);
  // Lambdas without captures convert to one plain function pointer type, so the loop can treat
  // them alike, each using only the arguments it needs. The first entry must stay
  // ParmsSetPostProcess: the loop knows it by index 0 and applies the read-back checks to it.
  const Setter setters[] = {
      [](char* b, size_t n, const char*, const char* v) { return ParmsSetPostProcess(b, n, v); },
      [](char* b, size_t n, const char*, const char* v) { return ParmsSetPrintOptions(b, n, v); },
      [](char* b, size_t n, const char* m, const char*) { return ParmsAddView(b, n, m); },
      [](char* b, size_t n, const char* m, const char*) { return ParmsDeleteView(b, n, m); },
      [](char* b, size_t n, const char* m, const char*) { return ParmsSetDefaultView(b, n, m); },
      [](char* b, size_t n, const char* m, const char*) {
        return ParmsSetViewBackgroundColor(b, n, m, COLOR_RED);
      },
      [](char* b, size_t n, const char* m, const char*) {
        const int order[] = {3, 1, 2};
        return ParmsSetViewFieldDisplayOrder(b, n, m, 3, order);
      },
      [](char* b, size_t n, const char*, const char* v) {
        ParmsField f[2] = {{1, 2, "A", "a"}, {3, 4, "", ""}};
        // Copies at most one byte less than the field holds. The initialiser zeroed the rest, so a
        // value that is too long is cut but still terminated.
        std::strncpy(f[1].desc, v, sizeof f[1].desc - 1);
        return ParmsSetFields(b, n, 2, f);
      },
      [](char* b, size_t n, const char*, const char* v) {
        return ParmsSetLocalPrintImageOverlay(b, n, v, v, 1);
      },
      [](char* b, size_t n, const char*, const char*) {
        return ParmsSetLocalPrintImageOverlay(b, n, nullptr, nullptr, 0);
      },
      [](char* b, size_t n, const char* m, const char* v) {
        ParmsPreProcessField f{};
        std::strncpy(f.def, v, sizeof f.def - 1);
        return ParmsSetPreProcessField(b, n, m, &f);
      },
      [](char* b, size_t n, const char* m, const char* v) {
        // The query struct wants non-const pointers. They lead into parts[2], which the later
        // setters read too, so the callee must not write through them.
        char* p = const_cast<char*>(v);
        const ParmsNamedQueryField q[] = {{p, p, 0, 0, 1}};
        return ParmsSetNamedQuery(b, n, m, 1, q);
      },
      [](char* b, size_t n, const char*, const char*) {
        return ParmsSetPrtOptionsPageRange(b, n, 1, 9, 2);
      },
      [](char* b, size_t n, const char*, const char*) { return ParmsSetCodepage(b, n, 37); },
      [](char* b, size_t n, const char*, const char*) {
        return ParmsSetCCType(b, n, CCTYPE_MACHINE);
      },
      [](char* b, size_t n, const char*, const char*) { return ParmsSetPaperWidth(b, n, 8.5f); },
      [](char* b, size_t n, const char*, const char*) { return ParmsSetPrtOptionsCopies(b, n, 3); },
      [](char* b, size_t n, const char*, const char*) {
        return ParmsSetLoadPageIdentifier(b, n, 7);
      },
      [](char* b, size_t n, const char*, const char* v) { return ParmsSetExtension(b, n, v); },
      [](char* b, size_t n, const char*, const char* v) {
        return ParmsSetHeaderValidationValue(b, n, v);
      },
      [](char* b, size_t n, const char*, const char* v) {
        return ParmsSetRecordDelimiter(b, n, v);
      },
      [](char* b, size_t n, const char*, const char* v) {
        return ParmsSetPrtOptionsFrom(b, n, 3, v);
      },
      [](char* b, size_t n, const char* m, const char*) { return ParmsSetViewZoom(b, n, m, 50); },
      [](char* b, size_t n, const char* m, const char*) {
        return ParmsSetViewTextFidelity(b, n, m, TEXT_FIDELITY_WORD);
      },
  };
  for (size_t s = 0; s < std::size(setters); ++s) {
    // Each setter starts from a fresh copy, so none sees another's result. A 10-byte text with
    // room 5 gives 16 bytes: the text, then six zeros, the first of which is the terminator.
    std::vector<char> buf(text.size() + 1 + room, '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    const ParmsRC rc = setters[s](buf.data(), buf.size(), name, value);
    // strnlen stays inside the buffer and returns its full size if no NUL is there. This must
    // precede Getters and strlen, which would run off an unterminated buffer, and it applies to
    // failed calls too.
    if (strnlen(buf.data(), buf.size()) == buf.size()) std::abort();
    // The refusal has to be this very code even when the buffer is also too small, so the setter
    // must judge the value before the space.
    if (s == 0 && std::strchr(value, '\n') != nullptr && rc != PARMS_RC_INVALID) std::abort();
    if (s == 0 && rc == PARMS_RC_OKAY) {
      char* back = ParmsGetPostProcess(buf.data());
      // Null counts as a failure even for an empty value, which must come back as an empty string.
      if (back == nullptr || std::strcmp(back, value) != 0) std::abort();
      std::free(back);
    }
    Getters(buf.data(), name);
    // Measured after the setter, since that may have changed the length; only the rewrite is being
    // compared.
    const size_t len = std::strlen(buf.data());
    ParmsFixBuffer(buf.data(), 420);
    if (std::strlen(buf.data()) != len) std::abort();
    Getters(buf.data(), name);

    // The text without its terminator: no setter may read past it or change it.
    if (!text.empty()) {
      // The split leaves no NUL inside the text, so these bytes hold no terminator at all, and a
      // setter that looks for one beyond the given size leaves the allocation.
      std::vector<char> bare(text.begin(), text.end());
      if (setters[s](bare.data(), bare.size(), name, value) == PARMS_RC_OKAY) std::abort();
      if (std::memcmp(bare.data(), text.data(), text.size()) != 0) std::abort();
    }
  }
  return 0;
}
