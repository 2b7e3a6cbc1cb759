// The layout object's private record and the engine behind its methods: the transform,
// the bidirectional reordering and the Arabic shaping of visual single-byte text. Private
// to iconv/layout/.
#ifndef VEK_ICONV_LAYOUT_LAYOUT_LOCAL_H_
#define VEK_ICONV_LAYOUT_LAYOUT_LOCAL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout.h"

// A position in a text: a transform takes at most 2^32 - 1 characters at a time, so that
// its maps take half the memory of size_t ones.
using LayoutPos = uint32_t;
constexpr size_t kMaxLayoutText = 0xFFFFFFFFu;

// Transform state of one object: private values, the code page tables in use, position
// maps, levels and work buffers (which only grow), and the reordering's state, which a
// continued transform carries from one call to the next.
struct LocalRec {
  bool ContinueTransform = false;
  LayoutTextDescriptorRec OneCell{0x40000000, 0};
  LayoutTextDescriptorRec Word{0, 0};
  LayoutTextDescriptorRec LamAlefMode{static_cast<int>(kLamAlefOn), static_cast<int>(kLamAlefOn)};
  LayoutTextDescriptorRec SpecialSh{0, 0};
  int InCharSet = 0;     // input CCSID
  int OutCharSet = 0;    // output CCSID
  int inp_CP_Index = 0;  // table of the text the wide step reads (11 once it is UCS-2)
  int org_CP_Index = 0;  // table of the caller's text
  int CP_Index = 0;      // output table
  const uint8_t* CP2CPtable = nullptr;

  std::vector<LayoutPos> InpToOut, OutToInp;
  std::vector<uint8_t> level_map, SpecialTreatment;
  std::vector<ArcUniCode> buffer_in, buffer_out;
  std::vector<ArcUniCode> base_in;  // the caller's text as UCS-2
  size_t size = 0, size_out = 0, out_room = 0;

  // Reordering flags and state.
  int orient_in = 1, orient_out = 1;  // 1 left-to-right, 2 right-to-left
  int txtShp_flag = 0;
  bool arabic_lang = false;
  int formShp = 0, boc_flag = 0, tables_flag = 0, compc = 0;
  int num_flag = 0;
  bool symmetric = false;
  bool InpToOutRequested = false;  // the caller asked for the input-to-output map
  int shaping_out = 0;             // the output shaping value
  size_t CurrPos = 0;
  int BaseLevel = 0, outLev = 0, addLev = 0, ImplicitLevel = 0, ImplicitState = 0;
  bool araLet = false;
  ptrdiff_t linsepPos = -1, condPos = -1;
  int TargetLevel = 0;
  int pType = -1;              // class of the previous character
  size_t etRunEnd = 0;         // end of the last run of number terminators looked at
  bool etRunEuropean = false;  // whether that run ends in a European digit
  std::vector<uint8_t> xType;  // resolved class per position
};

namespace vek::layout {

// Selects the code page tables for the current input and output CCSIDs.
void SetCP2CPtable(LocalRec& r);

// The methods of the object.
int BidiTransform(LayoutObject plh, const char* InpBuf, size_t InpSize, void* OutBuf,
                  size_t* OutSize, size_t* ToOutBuf, size_t* ToInpBuf, unsigned char* BidiLvl,
                  size_t* InpBufIndex);
int wcsBidiTransform(LayoutObject plh, const ArcUniCode* InpBuf, size_t InpSize, void* OutBuf,
                     size_t* OutSize, size_t* ToOutBuf, size_t* ToInpBuf, unsigned char* BidiLvl,
                     size_t* InpBufIndex);

// Reorders r.buffer_in (r.size units) into r.buffer_out, filling the maps, levels and
// special-treatment bytes and r.size_out. Answers 0 (12 is left to the caller, which
// catches the allocation failure).
int UCB2VIS(LocalRec& r);

// Character class of the reordering (0 B, 1 S, 2 L, 3 R, 4 EN, 5 AN, 6 ET, 7 ES, 8 CS,
// 9 W, 10 N, 11 bidi control).
int getchtype(ArcUniCode ch);
// Mirrored partner of a character, or the character itself.
ArcUniCode UCQSYMM(ArcUniCode x);
// 0 for a non-spacing character, else 1.
int UCQSPAC(ArcUniCode x);
// Joining link of a character.
uint16_t uba_getLink(ArcUniCode x);

// Reshapes visual single-byte Arabic text in place (leaves every byte as it is); 0.
int BidiShape(unsigned char* Buffer, size_t length_t, int Onecell, int OS_flag, int orient,
              int csd);

}  // namespace vek::layout

#endif  // VEK_ICONV_LAYOUT_LAYOUT_LOCAL_H_
