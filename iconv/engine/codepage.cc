// Code-page names (code page to code-set name and back) and the classes of code pages.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "iconv_engine.h"
#include "vekiconv.h"

namespace {

// The sets overlap: 300 and 834 to 837 are also in kDbcs, 420 also in kBidi. Pages with shift
// states are kept apart in kEbcdicStateful, so ArcICONV_IsEBCDIC searches both.
constexpr ArcIconvCP kEbcdic[] = {37,   256,  273,  274,  275,  277,  278,  280,  282,  284,
                                  285,  290,  297,  300,  420,  423,  424,  425,  500,  833,
                                  834,  835,  836,  837,  838,  870,  871,  875,  880,  918,
                                  924,  1025, 1026, 1027, 1047, 1097, 1112, 1122, 1123, 1140,
                                  1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149};
constexpr ArcIconvCP kEbcdicStateful[] = {930, 933, 935, 937, 939, 1388, 5026, 5035};
constexpr ArcIconvCP kBidi[] = {420, 421,  424,  425,  720,  803,  856,  862,  864,  868,  916,
                                918, 1008, 1046, 1089, 1097, 1098, 1127, 1255, 1256, 5351, 5352};
// The Unicode pages 1200, 13488 and 1208 count as double-byte here, which makes ArcICONV_IsSBCS
// false for them. They also break the ascending order, which rules out a binary search.
constexpr ArcIconvCP kDbcs[] = {300,  301,  834,  835,  836,  837,  927,   932,  934,
                                936,  938,  941,  942,  944,  946,  947,   948,  951,
                                952,  955,  960,  963,  971,  1351, 1380,  1382, 5037,
                                5048, 5049, 5067, 5478, 9145, 1200, 13488, 1208};
constexpr ArcIconvCP kMbcs[] = {942, 943, 946,  948,  949,  950,  954,  961,
                                964, 970, 1350, 1363, 1381, 1383, 1386, 5039};

template <size_t N>
bool In(const ArcIconvCP (&set)[N], ArcIconvCP cp) {
  return std::find(std::begin(set), std::end(set), cp) != std::end(set);
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b)))
      return false;
  }
  // True only when both names end together: "UTF-8" against "utf-80" compares '\0' with '0' and
  // fails.
  return *a == *b;
}

}  // namespace

// With get_code_set nonzero this reads *cp and writes cs, otherwise it reads cs and writes *cp.
// The startup table is searched first, so its entries win over the built-in names.
ArcIconvRC ArcICONVP_CodePageCodeSet(ArcIconvStartupHandle startup_hndl, ArcIconvCP* cp, char* cs,
                                     int get_code_set) {
  if (startup_hndl == nullptr) return ARCICONV_FAILED;
  const std::vector<ArcIconvCpCs>& table = startup_hndl->array.cpcs;
  if (get_code_set != 0) {
    for (const ArcIconvCpCs& e : table) {
      if (e.cp == *cp && e.cs[0] != '\0') {
        // Copies the whole field, so cs needs room for sizeof e.cs bytes however short the name
        // is.
        std::memcpy(cs, e.cs, sizeof e.cs);
        return ARCICONV_OKAY;
      }
    }
    if (*cp == 0) return ARCICONV_UNSUPPORTED_CP;
    if (ArcICONV_IsUNICODE(*cp)) {
      std::snprintf(cs, kArcIconvCsMax + 1, "UCS-2");
    } else if (ArcICONV_IsUTF8(*cp)) {
      std::snprintf(cs, kArcIconvCsMax + 1, "UTF-8");
    } else {
      // Pads to three digits: 37 gives "ZEL-037", 1047 gives "ZEL-1047". Success does not mean
      // that a converter exists; that shows only when a step is opened.
      std::snprintf(cs, kArcIconvCsMax + 1, "ZEL-%03u", static_cast<unsigned>(*cp));
    }
    return ARCICONV_OKAY;
  }
  *cp = 0;
  if (cs == nullptr) return ARCICONV_FAILED;
  for (const ArcIconvCpCs& e : table) {
    if (EqualIgnoringCase(e.cs, cs)) {
      *cp = e.cp;
      return ARCICONV_OKAY;
    }
  }
  // Without a table entry 13488 does not survive a round trip: it is written as "UCS-2", which
  // reads back as 1200.
  if (EqualIgnoringCase(cs, "UCS-2")) {
    *cp = 1200;
  } else if (EqualIgnoringCase(cs, "UTF-8")) {
    *cp = 1208;
  }
  return *cp != 0 ? ARCICONV_OKAY : ARCICONV_UNSUPPORTED_CP;
}

ArcIconvRC ArcICONV_CodePageToCodeSet(ArcIconvStartupHandle startup_hndl, ArcIconvCP cp, char* cs) {
  if (cs == nullptr && startup_hndl != nullptr) return ARCICONV_FAILED;
  return ArcICONVP_CodePageCodeSet(startup_hndl, &cp, cs, 1);
}

ArcIconvCP ArcICONV_CodeSetToCodePage(ArcIconvStartupHandle startup_hndl, const char* cs) {
  ArcIconvCP cp = 0;
  // The result code is dropped, so failure shows as 0; cp starts at 0 because a null startup
  // handle returns before *cp is set.
  ArcICONVP_CodePageCodeSet(startup_hndl, &cp, const_cast<char*>(cs), 0);
  return cp;
}

int ArcICONV_IsEBCDICStatefull(ArcIconvCP cp) { return In(kEbcdicStateful, cp) ? 1 : 0; }
int ArcICONV_IsEBCDIC(ArcIconvCP cp) {
  return In(kEbcdic, cp) || ArcICONV_IsEBCDICStatefull(cp) ? 1 : 0;
}
int ArcICONV_IsBIDI(ArcIconvCP cp) { return In(kBidi, cp) ? 1 : 0; }
int ArcICONV_IsUNICODE(ArcIconvCP cp) { return cp == 1200 || cp == 13488 ? 1 : 0; }
int ArcICONV_IsUTF8(ArcIconvCP cp) { return cp == 1208 ? 1 : 0; }
int ArcICONV_IsDBCS(ArcIconvCP cp) { return In(kDbcs, cp) ? 1 : 0; }
int ArcICONV_IsMBCS(ArcIconvCP cp) { return In(kMbcs, cp) || ArcICONV_IsDBCS(cp) ? 1 : 0; }
int ArcICONV_IsASCII(ArcIconvCP cp) {
  // Defined by exclusion, so double-byte pages such as 932 and numbers in no set, 0 included,
  // count as ASCII too.
  return !ArcICONV_IsEBCDIC(cp) && !ArcICONV_IsUNICODE(cp) && !ArcICONV_IsUTF8(cp) ? 1 : 0;
}
int ArcICONV_IsSBCS(ArcIconvCP cp) {
  return !ArcICONV_IsDBCS(cp) && !ArcICONV_IsMBCS(cp) && !ArcICONV_IsEBCDICStatefull(cp) ? 1 : 0;
}

// One page must be bidirectional and the other bidirectional or Unicode, in either order: 420 with
// 1208 qualifies, 420 with 37 does not. InitStep then tries a layout object instead of a converter
// module.
bool ArcICONVP_IsBidiPair(ArcIconvCP in_cp, ArcIconvCP out_cp) {
  auto bidi_or_unicode = [](ArcIconvCP cp) {
    return ArcICONV_IsBIDI(cp) || ArcICONV_IsUNICODE(cp) || ArcICONV_IsUTF8(cp);
  };
  return (bidi_or_unicode(in_cp) && ArcICONV_IsBIDI(out_cp)) ||
         (bidi_or_unicode(out_cp) && ArcICONV_IsBIDI(in_cp));
}
