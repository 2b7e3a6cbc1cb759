// Codecs of document rows, typed by the application group the stream holds, with their
// storage handles, lists and block arrays, the free functions the request layer releases
// rows with, and resource handles.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_bounds.h"
#include "records_chain.h"
#include "records_internal.h"

using vek::records::Text;
using vek::records::Travels;

namespace {

const ArcApplGroup* GroupOf(const ArcXDR* xdrs) {
  return static_cast<const ArcApplGroup*>(xdrs->resv2);
}

// Number of values a row of the stream's group holds.
uint32_t ValueCount(const ArcApplGroup* g) {
  return g != nullptr && g->flds != nullptr ? g->flds_num : 0;
}

bool IsText(ArcFieldType type) { return type == 'S' || type == 'T'; }

// Fewest bytes the values of a row take on the wire: a word or two for each number, a
// length word for each string, nothing for letters without a value.
uint64_t MinValueBytes(const ArcApplGroup* g) {
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < ValueCount(g); ++i) {
    switch (g->flds[i].type) {
      case 'B':
      case 'D':
        bytes += 8;
        break;
      case 'I':
      case 'N':
      case 'S':
      case 'T':
        bytes += 4;
        break;
      default:
        break;
    }
  }
  return bytes;
}

bool IsBlock(const ArcDoc* doc) { return doc->alloc_type != ARC_DOC_ALLOC_PARTS; }

// What a string value decoded into a slot of a single-block row may take, terminator
// included: exactly the slot. A longer value from the peer would run over the next field's
// text or off the end of the block.
uint32_t SlotCapacity(const ArcDoc* doc, const ArcFieldFixedInfo& fld, const char* slot) {
  if (doc->alloc_type == ARC_DOC_ALLOC_CREATED) {
    if (fld.type != 'S') return ARC_FIELD_STR_MAX;
    return std::min<uint32_t>(2u * fld.info.str.len + 1, ARC_FIELD_STR_MAX);
  }
  return static_cast<uint32_t>(std::strlen(slot) + 1);
}

// A text value of a single-block row whose field has no slot (its string was empty when the
// row was made to measure): only an empty value fits, since text allocated apart would
// outlive the block's free.
[[nodiscard]] int SlotlessText(ArcXDR* xdrs) {
  char* text = nullptr;
  if (!ArcXDR_string(xdrs, &text, ARCXDR_NO_MAX)) return 0;
  const bool empty = text == nullptr || text[0] == '\0';
  std::free(text);
  return empty;
}

[[nodiscard]] int Value(ArcXDR* xdrs, ArcDoc* doc, const ArcFieldFixedInfo& fld, ArcField* value) {
  if (xdrs->x_op != ARCXDR_OP_DECODE || !IsText(fld.type)) {
    return ArcXDR_ArcField(xdrs, value, fld.type);
  }
  // A row of parts owns each text as an allocation of an earlier decode, only as long as
  // that text: the peer's text replaces it rather than being written into it.
  if (!IsBlock(doc)) return ArcXDR_string(xdrs, &value->str, ARCXDR_NO_MAX);
  if (value->str == nullptr) return SlotlessText(xdrs);
  return ArcXDR_string(xdrs, &value->str, SlotCapacity(doc, fld, value->str));
}

// A stream like `xdrs` in free mode, for releasing what an earlier row left in a row that
// the peer's next row replaces.
ArcXDR Freeing(const ArcXDR* xdrs) {
  ArcXDR f = *xdrs;
  f.x_op = ARCXDR_OP_FREE;
  return f;
}

// Releases the text values and the value array of a row of parts.
void ReleaseValues(ArcXDR* xdrs, ArcDoc* doc) {
  const ArcApplGroup* g = GroupOf(xdrs);
  ArcXDR f = Freeing(xdrs);
  for (uint32_t i = 0; i < ValueCount(g); ++i) ArcXDR_ArcField(&f, &doc->flds[i], g->flds[i].type);
  std::free(doc->flds);
  doc->flds = nullptr;
}

// The value array: a presence word, then the values. A single-block row holds its values
// in its block: when an earlier row came without them, values the peer now sends have no
// place there (an array allocated apart would outlive the block's free) and the decode
// fails. Free mode releases the string values and the array of a row of parts.
[[nodiscard]] int Values(ArcXDR* xdrs, ArcDoc* doc) {
  const ArcApplGroup* g = GroupOf(xdrs);
  const uint32_t n = ValueCount(g);
  if (xdrs->x_op == ARCXDR_OP_FREE) {
    if (doc->flds != nullptr) ReleaseValues(xdrs, doc);
    return 1;
  }
  bool present = doc->flds != nullptr;
  if (!vek::records::PresenceWord(xdrs, &present)) return 0;
  if (xdrs->x_op == ARCXDR_OP_DECODE) {
    if (!present) {
      if (doc->flds != nullptr && !IsBlock(doc)) ReleaseValues(xdrs, doc);
      doc->flds = nullptr;
      return 1;
    }
    if (doc->flds == nullptr) {
      if (IsBlock(doc)) return 0;
      if (!vek::records::CanDeliver(xdrs, MinValueBytes(g))) return 0;
      doc->flds = static_cast<ArcField*>(std::calloc(std::max<uint32_t>(n, 1), sizeof(ArcField)));
      if (doc->flds == nullptr) return 0;
    }
  } else if (!present) {
    return 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!Value(xdrs, doc, g->flds[i], &doc->flds[i])) return 0;
  }
  return 1;
}

// The handle as an optional record. A single-block row holds its handle in its block: when
// an earlier row came without one, a handle the peer now sends has no place there and the
// decode fails. A row that comes without a handle releases the one an earlier row left
// (of a single-block row only its extra_info).
[[nodiscard]] int Handle(ArcXDR* xdrs, ArcDoc* doc) {
  if (xdrs->x_op != ARCXDR_OP_DECODE) {
    return vek::xdr::Optional<ArcXDR_ArcDocHandle>(xdrs, &doc->handle);
  }
  bool present = doc->handle != nullptr;
  if (!vek::records::PresenceWord(xdrs, &present)) return 0;
  if (present) {
    if (doc->handle == nullptr) {
      if (IsBlock(doc)) return 0;
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      if (doc->handle == nullptr) return 0;
    }
    return ArcXDR_ArcDocHandle(xdrs, doc->handle);
  }
  if (doc->handle != nullptr) {
    ArcXDR f = Freeing(xdrs);
    if (IsBlock(doc)) {
      ArcXDR_string(&f, &doc->handle->extra_info, ARCXDR_NO_MAX);
    } else {
      vek::xdr::Optional<ArcXDR_ArcDocHandle>(&f, &doc->handle);
    }
  }
  doc->handle = nullptr;
  return 1;
}

int ListElement(ArcXDR* xdrs, ArcDocList* objp) { return ArcXDR_ArcDoc(xdrs, &objp->doc); }

// Fewest bytes a row takes on the wire: the table name's length word, the handle's and the
// values' presence words, and the location byte's word at level 2114.
uint64_t MinRowBytes(const ArcXDR* xdrs) {
  return (xdrs->resv3 & ARCXDR_LEVEL_2114) != 0 ? 16 : 12;
}

ArcDoc* RowAt(ArcDocArray* a, uint32_t i) { return &a->docs[i / a->docs_per][i % a->docs_per]; }

uint32_t RowsInBlock(const ArcDocArray* a, uint32_t block) {
  return std::min<uint32_t>(a->docs_per, a->docs_num - block * a->docs_per);
}

uint32_t BlockCount(const ArcDocArray* a) {
  return static_cast<uint32_t>((uint64_t{a->docs_num} + a->docs_per - 1) / a->docs_per);
}

[[nodiscard]] int DecodeRows(ArcXDR* xdrs, ArcDocArray* objp) {
  if (objp->docs_num > ARC_DOC_ARRAY_MAX_ROWS ||
      !vek::records::CanDeliver(xdrs, uint64_t{objp->docs_num} * MinRowBytes(xdrs))) {
    objp->docs_num = 0;
    return 0;
  }
  objp->docs_per = ARC_DOC_ARRAY_BLOCK;
  const uint32_t blocks = BlockCount(objp);
  objp->docs = static_cast<ArcDoc**>(std::calloc(blocks, sizeof(ArcDoc*)));
  if (objp->docs == nullptr) return 0;
  for (uint32_t i = 0; i < objp->docs_num; ++i) {
    const uint32_t block = i / objp->docs_per;
    if (objp->docs[block] == nullptr) {
      // A block only once its first row is on its way, so a count the peer does not follow
      // with rows costs one block at most.
      objp->docs[block] =
          static_cast<ArcDoc*>(std::calloc(RowsInBlock(objp, block), sizeof(ArcDoc)));
      if (objp->docs[block] == nullptr) return 0;
    }
    if (!ArcXDR_ArcDoc(xdrs, RowAt(objp, i))) return 0;
  }
  return 1;
}

void FreeRows(ArcXDR* xdrs, ArcDocArray* objp) {
  if (objp->docs == nullptr) return;
  if (objp->docs_per > 0) {
    for (uint32_t b = 0; b < BlockCount(objp); ++b) {
      ArcDoc* block = objp->docs[b];
      if (block == nullptr) continue;
      for (uint32_t r = 0; r < RowsInBlock(objp, b); ++r) ArcXDR_ArcDoc(xdrs, &block[r]);
      std::free(block);
    }
  }
  std::free(objp->docs);
  objp->docs = nullptr;
}

// The free functions' stream: free mode, the group, level 2114, nothing else.
template <auto Codec, typename T>
void FreeWhole(ArcApplGroup* appl_grp, T* rec) {
  ArcXDR xdrs;
  xdrs.x_op = ARCXDR_OP_FREE;
  ArcXDR_SetArcApplicationGroup(&xdrs, appl_grp);
  ArcXDR_SetVersion2114(&xdrs, 1);
  vek::xdr::Optional<Codec>(&xdrs, &rec);
}

}  // namespace

void ArcXDR_SetArcApplicationGroup(ArcXDR* xdrs, ArcApplGroup* appl_grp) { xdrs->resv2 = appl_grp; }

int ArcXDR_ArcDocHandle(ArcXDR* xdrs, ArcDocHandle* objp) {
  if (!Text(xdrs, objp->name) || !ArcXDR_u_long(xdrs, &objp->off) ||
      !ArcXDR_u_long(xdrs, &objp->len) || !ArcXDR_u_long(xdrs, &objp->comp_off) ||
      !ArcXDR_u_long(xdrs, &objp->comp_len) || !ArcXDR_ArcAnnType(xdrs, &objp->annot) ||
      !ArcXDR_ArcCompressType(xdrs, &objp->comp_type) || !ArcXDR_ArcRid(xdrs, &objp->rid) ||
      !ArcXDR_ArcNid(xdrs, &objp->pri_nid) || !ArcXDR_ArcNid(xdrs, &objp->sec_nid)) {
    return 0;
  }
  if (!Travels(xdrs, ARCXDR_LEVEL_2114)) return 1;
  if (xdrs->x_op == ARCXDR_OP_DECODE && objp->extra_info != nullptr) {
    // Always an allocation of its own, of no size the codec could check against: the new
    // text gets a new one.
    ArcXDR f = Freeing(xdrs);
    ArcXDR_string(&f, &objp->extra_info, ARCXDR_NO_MAX);
  }
  return ArcXDR_string(xdrs, &objp->extra_info, ARCXDR_NO_MAX);
}

int ArcXDR_ArcResHandle(ArcXDR* xdrs, ArcResHandle* objp) {
  if (!ArcXDR_ArcRid(xdrs, &objp->rid) || !ArcXDR_ArcAgid(xdrs, &objp->agid) ||
      !ArcXDR_ArcNid(xdrs, &objp->pri_nid) || !ArcXDR_ArcNid(xdrs, &objp->sec_nid) ||
      !ArcXDR_ArcCompressType(xdrs, &objp->comp_type)) {
    return 0;
  }
  return !Travels(xdrs, ARCXDR_LEVEL_7100) || ArcXDR_ArcDateType(xdrs, &objp->add_date);
}

int ArcXDR_ArcDoc(ArcXDR* xdrs, ArcDoc* objp) {
  if (xdrs->x_op == ARCXDR_OP_FREE && IsBlock(objp)) {
    // The block belongs to its allocator; only the handle's extra text lives apart.
    if (objp->handle != nullptr) ArcXDR_string(xdrs, &objp->handle->extra_info, ARCXDR_NO_MAX);
    return 1;
  }
  if (Travels(xdrs, ARCXDR_LEVEL_2114) && !ArcXDR_ArcDocLocation(xdrs, &objp->location)) return 0;
  return Text(xdrs, objp->table_name) && Handle(xdrs, objp) && Values(xdrs, objp);
}

int ArcXDR_ArcDocList(ArcXDR* xdrs, ArcDocList* objp) {
  return vek::records::Chain<ArcDocList, ListElement>(xdrs, objp);
}

int ArcXDR_ArcDocArray(ArcXDR* xdrs, ArcDocArray* objp) {
  switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
      if (!ArcXDR_u_long(xdrs, &objp->docs_num)) return 0;
      if (objp->docs_num == 0) return 1;
      if (objp->docs == nullptr || objp->docs_per == 0) return 0;
      for (uint32_t i = 0; i < objp->docs_num; ++i) {
        if (objp->docs[i / objp->docs_per] == nullptr || !ArcXDR_ArcDoc(xdrs, RowAt(objp, i))) {
          return 0;
        }
      }
      return 1;
    case ARCXDR_OP_DECODE:
      if (!ArcXDR_u_long(xdrs, &objp->docs_num)) return 0;
      return objp->docs_num == 0 || DecodeRows(xdrs, objp);
    case ARCXDR_OP_FREE:
      FreeRows(xdrs, objp);
      return 1;
  }
  return 0;
}

void ArcXDR_FreeDoc(ArcApplGroup* appl_grp, ArcDoc* doc) {
  FreeWhole<ArcXDR_ArcDoc>(appl_grp, doc);
}

void ArcXDR_FreeDocList(ArcApplGroup* appl_grp, ArcDocList* doc_list) {
  FreeWhole<ArcXDR_ArcDocList>(appl_grp, doc_list);
}

void ArcXDR_FreeDocArray(ArcApplGroup* appl_grp, ArcDocArray* doc_array) {
  FreeWhole<ArcXDR_ArcDocArray>(appl_grp, doc_array);
}
