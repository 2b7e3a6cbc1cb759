// The records of the saved-state images against a reference writer built with gcc -m32:
// plain i386 structs filled with the same values (ref_fill.h) and written as they lie in
// memory. Our images must equal those bytes everywhere but the pad bytes and text tails
// (which the reference leaves as they were) and pointer words (compared as zero or not).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "image_records.h"
#include "vekcmsrv.h"

// After the records it fills.
#include "ref_fill.h"

namespace vek::com::image::testing {
// These functions are defined outside this file, so a signature that drifts from its definition
// here appears as an undefined symbol at link time, not as a compile error.
void WriteFieldInfoForTest(Writer& w, const ArcFieldInfo& f);
void WriteApplGroupForTest(Writer& w, const ArcApplGroup& g);
void WriteFixedForTest(Writer& w, const ArcFieldFixedInfo& f);
void WriteApplForTest(Writer& w, const ArcAppl& a);
void WriteSegmentForTest(Writer& w, const ArcSegment& s);
void WriteCsvDocForTest(Writer& w, const CsvDoc& d);
void WriteLDFieldForTest(Writer& w, const CsvLDField& f);
void WriteDocHandleForTest(Writer& w, const ArcDocHandle& h);
void WriteResHandleForTest(Writer& w, const ArcResHandle& h);
void WriteNoteForTest(Writer& w, const CsvNote& n);
void WriteAnnForTest(Writer& w, const ArcAnn& a);
}  // namespace vek::com::image::testing

namespace {

namespace img = vek::com::image;
namespace imgt = vek::com::image::testing;
using Bytes = std::vector<uint8_t>;

// Fills a zeroed record with the shared reference values and returns the bytes the writer produces
// for it. Callers spell out T, as in Image<ArcUser>, because a lambda converts to the
// std::function parameter only when T is not left to deduction.
template <typename T>
Bytes Image(void (*fill)(T*), const std::function<void(img::Writer&, const T&)>& write) {
  // Starting from zero matters: the comparison below expects zero wherever the fill sets nothing,
  // such as the rest of a text field after its terminator.
  T rec{};
  fill(&rec);
  // The writer receives only a pointer, not a length, so this buffer has to be larger than the
  // biggest record; resize then cuts it to what was written.
  Bytes out(16384);
  img::Writer w(out.data());
  write(w, rec);
  out.resize(w.size());
  return out;
}

TEST(ReferenceImages, RecordsEqualThePlainI386Structs) {
  const std::string exe = std::string(TEST_BINARY_DIR) + "/ref_images_i386";
  const std::string out = std::string(TEST_BINARY_DIR) + "/ref_images_i386.bin";
  const std::string cc = "gcc -m32 -O0 -I" + std::string(REF_SOURCE_DIR) + " " +
                         std::string(REF_SOURCE_DIR) + "/ref_images_i386.c -o " + exe +
                         " 2>/dev/null";
  // Only a failed build skips the test; once the program is built, a failed run counts as a
  // failure.
  if (std::system(cc.c_str()) != 0) GTEST_SKIP() << "gcc -m32 cannot build (gcc-multilib)";
  ASSERT_EQ(0, std::system((exe + " " + out).c_str()));
  std::ifstream in(out, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  std::remove(exe.c_str());

  struct Case {
    const char* name;
    Bytes ours;
  };
  // The fill takes the field type as a second argument and so does not fit Image's function
  // pointer; the steps are the same as there.
  auto field = [](char type) {
    ArcFieldInfo f{};
    ref_fill_fieldinfo(&f, type);
    Bytes b(512);
    img::Writer w(b.data());
    imgt::WriteFieldInfoForTest(w, f);
    b.resize(w.size());
    return b;
  };
  auto server = [](int local) {
    ArcServer s{};
    ref_fill_server(&s, local);
    Bytes b(8192);
    img::Writer w(b.data());
    img::WriteServer(w, s);
    b.resize(w.size());
    return b;
  };
  // The stream carries no names, so the order here must be the order in which the reference
  // program writes its records. A new record goes at the same place in both.
  const std::vector<Case> cases = {
      {"ArcUser", Image<ArcUser>(ref_fill_user,
                                 [](img::Writer& w, const ArcUser& u) { WriteUser(w, u, true); })},
      {"ArcSecId", Image<ArcSecId>(ref_fill_secid,
                                   [](img::Writer& w, const ArcSecId& s) { WriteSecId(w, &s); })},
      {"ArcSystem",
       Image<ArcSystem>(ref_fill_system,
                        [](img::Writer& w, const ArcSystem& s) { WriteSystem(w, &s); })},
      {"ArcDateInfo", Image<ArcDateInfo>(ref_fill_dateinfo, img::WriteDateInfo)},
      {"ArcGroup", Image<ArcGroup>(ref_fill_group, img::WriteGroup)},
      {"ArcPrinter", Image<ArcPrinter>(ref_fill_printer, img::WritePrinter)},
      {"ArcFolder", Image<ArcFolder>(ref_fill_folder, img::WriteFolder)},
      {"ArcServer (TCP/IP)", server(0)},
      {"ArcServer (local)", server(1)},
      {"ArcMigrServer", Image<ArcMigrServer>(ref_fill_migr,
                                             [](img::Writer& w, const ArcMigrServer& m) {
                                               // The two leading words, the embedded server and the
                                               // link are written in member order, so this case
                                               // also checks the server image at a non-zero offset.
                                               w.I32(m.upd_passwd);
                                               w.I32(m.xqtorvv2);
                                               img::WriteServer(w, m.srvr);
                                               w.Ptr(m.next);
                                             })},
      {"ArcFieldInfo B", field('B')},
      {"ArcFieldInfo I", field('I')},
      {"ArcFieldInfo D", field('D')},
      {"ArcFieldInfo S", field('S')},
      {"ArcApplGroup", Image<ArcApplGroup>(ref_fill_applgroup, imgt::WriteApplGroupForTest)},
      {"ArcFieldFixedInfo", Image<ArcFieldFixedInfo>(ref_fill_fixed, imgt::WriteFixedForTest)},
      {"ArcAppl", Image<ArcAppl>(ref_fill_appl, imgt::WriteApplForTest)},
      {"ArcSegment", Image<ArcSegment>(ref_fill_segment, imgt::WriteSegmentForTest)},
      {"CsvDoc", Image<CsvDoc>(ref_fill_doc, imgt::WriteCsvDocForTest)},
      {"CsvLDField", Image<CsvLDField>(ref_fill_ldfield, imgt::WriteLDFieldForTest)},
      {"ArcDocHandle", Image<ArcDocHandle>(ref_fill_dochandle, imgt::WriteDocHandleForTest)},
      {"ArcResHandle", Image<ArcResHandle>(ref_fill_reshandle, imgt::WriteResHandleForTest)},
      {"CsvNote", Image<CsvNote>(ref_fill_note, imgt::WriteNoteForTest)},
      {"ArcAnn", Image<ArcAnn>(ref_fill_ann, imgt::WriteAnnForTest)},
  };
  size_t at = 0;
  for (const Case& c : cases) {
    ASSERT_LE(at + 4, ref.size()) << c.name;
    // Each record is a little-endian byte count followed by two copies of the struct. Bytes 2C 01
    // 00 00 give 300, so the cursor moves on by 4 + 600 = 604.
    const uint32_t size = ref[at] | (ref[at + 1] << 8) | (ref[at + 2] << 16) | (ref[at + 3] << 24);
    at += 4;
    ASSERT_LE(at + 2 * size, ref.size()) << c.name;
    const uint8_t* ff = &ref[at];
    const uint8_t* zero = &ref[at + size];
    at += 2 * size;
    // This must stop the test on a mismatch, since the loop below indexes our image up to the
    // reference size.
    ASSERT_EQ(size, c.ours.size()) << c.name;
    for (size_t i = 0; i < size; ++i) {
      // The two copies differ only where the fill left the memory alone, so a difference marks a
      // byte with no defined value. Pointer words get no special case here: both images must
      // already hold them in their reduced form.
      if (ff[i] != zero[i]) {
        // A pad byte or a text's tail: ours are zero.
        EXPECT_EQ(0, c.ours[i]) << c.name << " offset " << i;
        continue;
      }
      EXPECT_EQ(zero[i], c.ours[i]) << c.name << " offset " << i;
    }
  }
  // Bytes left over mean the reference wrote a record that has no case above.
  EXPECT_EQ(ref.size(), at);
}

}  // namespace
