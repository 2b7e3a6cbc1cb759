// Throughput of the code-page engine on a few MB of text, beside ICU's ucnv_convert on the
// same data: code page 850 to UCS-2, EBCDIC 037 to UTF-8 and UTF-8 to 037 (a table step and
// the UTF-8 module chained through UCS-2), UCS-2 to 037, and stateful EBCDIC 939 (Japanese,
// shifting in and out) to UCS-2. Each runs through the converter modules (xqiconv) and
// through the ArcICONV_ handles. The bidirectional pages 1255 (implicit Hebrew) and 420
// (visual Arabic, reordered into logical order and unshaped on the way) go to UCS-2 through
// the layout step, beside ICU's plain conversion of the same bytes (ICU does not reorder).

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

#include "vekiconv.h"
#include "xqiconv.h"

namespace {

// Times code-page conversion of whole multi-megabyte buffers along three roads: the converter
// modules, the engine's handles and ICU. ICU first writes the sample sentences in the wanted page,
// and the result is cached, so the roads that are compared read the very same bytes. Each driver
// prepares its output buffer once and converts the full input in each iteration. Rates count input
// bytes, so they compare well between roads for one conversion, less well between conversions
// whose input differs in width.
constexpr size_t kTextBytes = 4 << 20;

// `unit` repeated to about kTextBytes of UCS-2, then written in `icu_name` by ICU.
std::vector<char> Text(const std::u16string& unit, const char* icu_name) {
  // Whole sentences are appended until the limit is reached, so the text is never cut inside one
  // and overshoots by less than one sentence.
  std::u16string text;
  while (text.size() * 2 < kTextBytes) text += unit;
  // Four bytes per UTF-16 unit is ample: UTF-8 needs at most three, UCS-2 two.
  std::vector<char> out(text.size() * 4 + 16);
  UErrorCode err = U_ZERO_ERROR;
  // ICU takes both lengths in bytes, hence the doubling of the count of 16-bit units.
  const int32_t n = ucnv_convert(
      icu_name, "UTF16_PlatformEndian", out.data(), static_cast<int32_t>(out.size()),
      reinterpret_cast<const char*>(text.data()), static_cast<int32_t>(text.size() * 2), &err);
  // A failure here ends the program, so no road is ever timed on a partial text.
  if (U_FAILURE(err)) std::abort();
  out.resize(static_cast<size_t>(n));
  return out;
}

// Its accented letters have one byte each in 850 and 037 but two in UTF-8, so the UTF-8 form is a
// little longer.
const std::u16string kLatin =
    u"Kontoauszug f\u00FCr Herrn M\u00FCller, Stra\u00DFe 12; r\u00E9sum\u00E9 des "
    u"d\u00E9p\u00F4ts: 1.234,56 EUR (Gro\u00DFkunde) -- cr\u00E8me br\u00FBl\u00E9e.\n";
// Alternates Japanese with Latin letters and digits, so the 939 form changes often between
// single-byte and double-byte runs.
const std::u16string kJapanese =
    u"\u8ACB\u6C42\u66F8 No.2024-05 \u682A\u5F0F\u4F1A\u793E\u30F4\u30A1\u30FC\u30CD\u30EB "
    u"\u5FA1\u4E2D \u91D1\u984D 123,456\u5186 \u652F\u6255\u671F\u65E5 6\u670830\u65E5\n";

// Hebrew words stand beside Latin ones, digits and brackets, so runs of both directions occur
// within a line.
const std::u16string kHebrew =
    u"\u05D3\u05D5\u05D7 \u05D7\u05E9\u05D1\u05D5\u05DF 2024/05 \u05DC\u05DC\u05E7\u05D5\u05D7 "
    u"(Varnel Ltd.) \u05E1\u05DB\u05D5\u05DD: 1,234.56 \u05E9\"\u05D7.\n";
const std::u16string kArabic =
    u"\u0643\u0634\u0641 \u062D\u0633\u0627\u0628 \u0627\u0644\u0639\u0645\u064A\u0644 "
    u"123 (Varnel) \u0627\u0644\u0645\u0628\u0644\u063A: 456.78 \u0631\u064A\u0627\u0644.\n";

// This and its siblings build their text on the first call and return the same vector afterwards.
// The call is an argument of a driver, so it is finished before that driver's loop starts. The 4
// MB are measured as UTF-16: a single-byte page holds the same text in about 2 MB.
const std::vector<char>& Data1255() {
  static const std::vector<char> d = Text(kHebrew, "windows-1255");
  return d;
}
const std::vector<char>& Data420() {
  static const std::vector<char> d = Text(kArabic, "ibm-420");
  return d;
}
const std::vector<char>& Data850() {
  static const std::vector<char> d = Text(kLatin, "ibm-850");
  return d;
}
const std::vector<char>& Data037() {
  static const std::vector<char> d = Text(kLatin, "ibm-37");
  return d;
}
const std::vector<char>& DataUtf8() {
  static const std::vector<char> d = Text(kLatin, "UTF-8");
  return d;
}
// Goes through ICU from UTF-16 to itself, so the bytes stay in the machine's own byte order.
const std::vector<char>& DataUcs2() {
  static const std::vector<char> d = Text(kLatin, "UTF16_PlatformEndian");
  return d;
}
const std::vector<char>& Data939() {
  static const std::vector<char> d = Text(kJapanese, "ibm-939");
  return d;
}

// One startup record for all module runs, kept until the process ends, so opening and closing a
// converter work on the same record.
XQIconvStartupPri* Modules() {
  static XQIconvStartupPri* pri = [] {
    auto* p = new XQIconvStartupPri;
    std::strncpy(p->locale_dir, VEK_BUILD_LOCALE_DIR, sizeof p->locale_dir - 1);
    return p;
  }();
  return pri;
}

// Opens the converter once and reuses it for all iterations, so the loop measures conversion and
// not opening. Names are given target first, as for ICU; ViaEngine takes the source first.
void ViaModules(benchmark::State& state, const char* to, const char* from,
                const std::vector<char>& in) {
  xqiconv_t cd = xqiconv_open(Modules(), to, from, 'N');
  if (cd == xqiconv_failed()) {
    state.SkipWithError("no converter");
    return;
  }
  std::vector<char> out(in.size() * 4);
  for (auto _ : state) {
    // xqiconv moves the pointers and lowers the counts as it works, so all four start afresh in
    // each pass.
    const char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    // Returns the converter to its initial state. Without it, a stateful page could begin a pass
    // in the shift state where the last one stopped.
    xqiconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second call has no input; it writes out whatever the converter still holds, which
    // belongs to the conversion and is timed with it.
    if (xqiconv(cd, &ip, &il, &op, &ol) == kXqiconvError ||
        xqiconv(cd, nullptr, nullptr, &op, &ol) == kXqiconvError) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  xqiconv_close(Modules(), cd);
}

// Pages are numbers here: in the runs below 1208 stands for UTF-8 and 13488 for UCS-2.
void ViaEngine(benchmark::State& state, ArcIconvCP from, ArcIconvCP to,
               const std::vector<char>& in) {
  ArcIconvStartupHandle startup = nullptr;
  ArcIconvHandle* h = nullptr;
  // Init needs the handle that Startup delivers; the || skips it when Startup has failed.
  if (ArcICONV_Startup(&startup, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY ||
      ArcICONV_Init(startup, from, to, &h) != ARCICONV_OKAY) {
    state.SkipWithError("engine not available");
    ArcICONV_Shutdown(startup);
    return;
  }
  std::vector<char> out(in.size() * 4);
  for (auto _ : state) {
    // Passed by address, so the full capacity is set again before each conversion.
    size_t out_size = out.size();
    if (ArcICONV_Convert(h, in.data(), in.size(), out.data(), &out_size) != ARCICONV_OKAY) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // Released in the reverse order of creation, since the conversion handle was made from the
  // startup handle.
  ArcICONV_Term(h);
  ArcICONV_Shutdown(startup);
}

// ucnv_convert opens and closes both converters by name in each call. That cost is inside the
// timing, but is spread over megabytes of text.
void ViaIcu(benchmark::State& state, const char* to, const char* from,
            const std::vector<char>& in) {
  std::vector<char> out(in.size() * 4);
  for (auto _ : state) {
    // ICU functions do nothing when they are handed a failure code, so each call begins with a
    // clean one.
    UErrorCode err = U_ZERO_ERROR;
    ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), in.data(),
                 static_cast<int32_t>(in.size()), &err);
    if (U_FAILURE(err)) {
      state.SkipWithError("ICU failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_850ToUcs2_Modules(benchmark::State& s) { ViaModules(s, "UCS-2", "ZEL-850", Data850()); }
void BM_850ToUcs2_Engine(benchmark::State& s) { ViaEngine(s, 850, 13488, Data850()); }
void BM_850ToUcs2_Icu(benchmark::State& s) {
  ViaIcu(s, "UTF16_PlatformEndian", "ibm-850", Data850());
}
void BM_037ToUtf8_Modules(benchmark::State& s) { ViaModules(s, "UTF-8", "ZEL-037", Data037()); }
void BM_037ToUtf8_Engine(benchmark::State& s) { ViaEngine(s, 37, 1208, Data037()); }
void BM_037ToUtf8_Icu(benchmark::State& s) { ViaIcu(s, "UTF-8", "ibm-37", Data037()); }
void BM_Utf8To037_Modules(benchmark::State& s) { ViaModules(s, "ZEL-037", "UTF-8", DataUtf8()); }
void BM_Utf8To037_Engine(benchmark::State& s) { ViaEngine(s, 1208, 37, DataUtf8()); }
void BM_Utf8To037_Icu(benchmark::State& s) { ViaIcu(s, "ibm-37", "UTF-8", DataUtf8()); }
// UCS-2 to 037 is timed through the modules and ICU only.
void BM_Ucs2To037_Modules(benchmark::State& s) { ViaModules(s, "ZEL-037", "UCS-2", DataUcs2()); }
void BM_Ucs2To037_Icu(benchmark::State& s) {
  ViaIcu(s, "ibm-37", "UTF16_PlatformEndian", DataUcs2());
}
void BM_939ToUcs2_Modules(benchmark::State& s) { ViaModules(s, "UCS-2", "ZEL-939", Data939()); }
void BM_939ToUcs2_Engine(benchmark::State& s) { ViaEngine(s, 939, 13488, Data939()); }
void BM_939ToUcs2_Icu(benchmark::State& s) {
  ViaIcu(s, "UTF16_PlatformEndian", "ibm-939", Data939());
}
// The two bidirectional pages are timed through the engine and ICU only.
void BM_1255ToUcs2_Engine(benchmark::State& s) { ViaEngine(s, 1255, 13488, Data1255()); }
void BM_1255ToUcs2_Icu(benchmark::State& s) {
  ViaIcu(s, "UTF16_PlatformEndian", "windows-1255", Data1255());
}
void BM_420ToUcs2_Engine(benchmark::State& s) { ViaEngine(s, 420, 13488, Data420()); }
void BM_420ToUcs2_Icu(benchmark::State& s) {
  ViaIcu(s, "UTF16_PlatformEndian", "ibm-420", Data420());
}

// Registered by conversion, so the roads to compare stand next to each other in the report.
BENCHMARK(BM_850ToUcs2_Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_850ToUcs2_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_850ToUcs2_Icu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037ToUtf8_Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037ToUtf8_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037ToUtf8_Icu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8To037_Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8To037_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8To037_Icu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ucs2To037_Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ucs2To037_Icu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_939ToUcs2_Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_939ToUcs2_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_939ToUcs2_Icu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1255ToUcs2_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1255ToUcs2_Icu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_420ToUcs2_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_420ToUcs2_Icu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
