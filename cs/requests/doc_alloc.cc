// Document rows as single blocks: the ArcDoc record, the caller's extra bytes (client
// services keep their hit record there), the handle with 4 bytes of room, the value array
// and the text values, in that order, in one allocation; the handle's extra_info is the only
// part allocated apart. A hit lives and dies with its row.
//
// The client request driver below calls ArcCS_DocAllocate and ArcCS_DocFree up by name: it
// lays out the rows of a query as it decodes them and releases those it does not hand over.
// arcrecs_doc.h of the records declares the two, so the call crosses at link time only.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

namespace {

constexpr size_t RoundUp8(size_t n) { return (n + 7) & ~size_t{7}; }

uint32_t FieldCount(const ArcApplGroup* g) {
  return g != nullptr && g->flds != nullptr ? g->flds_num : 0;
}

// Offsets of the parts of a row of `g` with `extra` caller bytes.
struct Layout {
  size_t extra;
  size_t handle;
  size_t flds;
  size_t strings;
};

Layout LayoutOf(const ArcApplGroup* g, uint32_t extra) {
  Layout l{};
  l.extra = RoundUp8(extra);
  l.handle = RoundUp8(sizeof(ArcDoc)) + l.extra;
  l.flds = RoundUp8(l.handle + sizeof(ArcDocHandle) + 4);
  l.strings = l.flds + size_t{FieldCount(g)} * sizeof(ArcField);
  return l;
}

uint8_t* Base(ArcDoc* doc) { return reinterpret_cast<uint8_t*>(doc); }

// Text values live in the block. Groups give their text fields type S; a T field has no
// declared length, and gets a slot too so that its text is never an allocation of its own
// that freeing the block would leave behind.
bool IsText(const ArcFieldFixedInfo& f) { return f.type == 'S' || f.type == 'T'; }

// The slot a CREATE row gives a text field: for S twice its declared length (room for a
// double-byte client code page) and a terminator, at most what a string value may hold;
// for T that most.
size_t CreateSlot(const ArcFieldFixedInfo& f) {
  if (f.type != 'S') return ARC_FIELD_STR_MAX;
  return std::min<size_t>(2 * size_t{f.info.str.len} + 1, ARC_FIELD_STR_MAX);
}

// Sizes of the text values of a row made by DUPLICATE or MINIMIZE: the text and its
// terminator; an empty or missing string takes no room.
std::vector<size_t> ExactSlots(const ArcApplGroup* g, const ArcDoc* doc) {
  std::vector<size_t> sizes(FieldCount(g), 0);
  if (doc->flds == nullptr) return sizes;
  for (uint32_t i = 0; i < FieldCount(g); ++i) {
    const char* s = doc->flds[i].str;
    if (IsText(g->flds[i]) && s != nullptr && *s != '\0') sizes[i] = std::strlen(s) + 1;
  }
  return sizes;
}

size_t Total(const Layout& l, const std::vector<size_t>& slots) {
  size_t total = l.strings;
  for (size_t s : slots) total += s;
  return total;
}

// Points handle and values at their places in the block and each text field at its slot
// in field order; a field whose slot is empty gets a null string.
void PointParts(ArcDoc* doc, const ArcApplGroup* g, const Layout& l,
                const std::vector<size_t>& slots) {
  assert(slots.size() == FieldCount(g));
  uint8_t* base = Base(doc);
  doc->handle = reinterpret_cast<ArcDocHandle*>(base + l.handle);
  doc->flds = reinterpret_cast<ArcField*>(base + l.flds);
  char* next = reinterpret_cast<char*>(base + l.strings);
  for (uint32_t i = 0; i < FieldCount(g); ++i) {
    if (!IsText(g->flds[i])) continue;
    doc->flds[i].str = slots[i] > 0 ? next : nullptr;
    next += slots[i];
  }
}

[[nodiscard]] ArcCS Create(ArcApplGroup* g, ArcDoc** doc_ptr, uint32_t extra) {
  const Layout l = LayoutOf(g, extra);
  std::vector<size_t> slots(FieldCount(g), 0);
  for (uint32_t i = 0; i < FieldCount(g); ++i) {
    if (IsText(g->flds[i])) slots[i] = CreateSlot(g->flds[i]);
  }
  const size_t size = Total(l, slots);

  ArcDoc* row = *doc_ptr;
  if (row != nullptr && row->alloc_type == ARC_DOC_ALLOC_PARTS) {
    // A row the codec put together from separate parts has no block to lay out again.
    ArcCS_DocFree(g, row);
    row = *doc_ptr = nullptr;
  }
  if (row == nullptr) {
    row = static_cast<ArcDoc*>(std::calloc(1, size));
    if (row == nullptr) return ARCCS_MEMORY;
  } else {
    if (row->handle != nullptr) {
      std::free(row->handle->extra_info);
      row->handle->extra_info = nullptr;
    }
    if (row->alloc_type != ARC_DOC_ALLOC_CREATED) {
      // A row made to measure is smaller than the slots of a new layout.
      void* grown = std::realloc(row, size);
      if (grown == nullptr) return ARCCS_MEMORY;
      row = static_cast<ArcDoc*>(grown);
    }
  }
  row->alloc_type = ARC_DOC_ALLOC_CREATED;
  PointParts(row, g, l, slots);
  row->handle->extra_info = nullptr;
  for (uint32_t i = 0; i < FieldCount(g); ++i) {
    if (row->flds[i].str != nullptr && IsText(g->flds[i])) row->flds[i].str[0] = '\0';
  }
  *doc_ptr = row;
  return ARCCS_OKAY;
}

[[nodiscard]] ArcCS Duplicate(ArcApplGroup* g, ArcDoc** doc_ptr, uint32_t extra) {
  const ArcDoc* src = *doc_ptr;
  const Layout l = LayoutOf(g, extra);
  const std::vector<size_t> slots = ExactSlots(g, src);
  *doc_ptr = nullptr;

  auto* row = static_cast<ArcDoc*>(std::calloc(1, Total(l, slots)));
  if (row == nullptr) return ARCCS_MEMORY;
  std::memcpy(row, src, sizeof(ArcDoc));
  if (src->alloc_type != ARC_DOC_ALLOC_PARTS && l.extra > 0) {
    // Only a block has the caller's bytes behind its record.
    std::memcpy(Base(row) + RoundUp8(sizeof(ArcDoc)),
                reinterpret_cast<const uint8_t*>(src) + RoundUp8(sizeof(ArcDoc)), l.extra);
  }
  row->alloc_type = ARC_DOC_ALLOC_EXACT;
  PointParts(row, g, l, slots);
  if (src->handle != nullptr) {
    *row->handle = *src->handle;
    row->handle->extra_info = nullptr;
    if (src->handle->extra_info != nullptr) {
      const size_t n = std::strlen(src->handle->extra_info) + 1;
      row->handle->extra_info = static_cast<char*>(std::malloc(n));
      if (row->handle->extra_info == nullptr) {
        std::free(row);
        return ARCCS_MEMORY;
      }
      std::memcpy(row->handle->extra_info, src->handle->extra_info, n);
    }
  } else {
    row->handle = nullptr;  // the copy travels as the source does
  }
  if (src->flds != nullptr) {
    for (uint32_t i = 0; i < FieldCount(g); ++i) {
      if (!IsText(g->flds[i])) {
        row->flds[i] = src->flds[i];
      } else if (slots[i] > 0) {
        std::memcpy(row->flds[i].str, src->flds[i].str, slots[i]);
      }
    }
  } else {
    row->flds = nullptr;
  }
  *doc_ptr = row;
  return ARCCS_OKAY;
}

[[nodiscard]] ArcCS Minimize(ArcApplGroup* g, ArcDoc** doc_ptr, uint32_t extra) {
  ArcDoc* row = *doc_ptr;
  if (row->alloc_type == ARC_DOC_ALLOC_PARTS) {
    // Parts allocated one by one: a block to measure replaces them.
    ArcDoc* copy = row;
    const ArcCS rc = Duplicate(g, &copy, extra);
    if (rc != ARCCS_OKAY) return rc;
    ArcCS_DocFree(g, row);
    *doc_ptr = copy;
    return ARCCS_OKAY;
  }
  const Layout l = LayoutOf(g, extra);
  const bool has_handle = row->handle != nullptr;
  const bool has_values = row->flds != nullptr;
  std::vector<size_t> slots(FieldCount(g), 0);
  if (has_values) {
    // Pack the texts from the start of the string area, in field order; each moves
    // towards the start, never over a text not yet moved.
    char* next = reinterpret_cast<char*>(Base(row) + l.strings);
    for (uint32_t i = 0; i < FieldCount(g); ++i) {
      if (!IsText(g->flds[i])) continue;
      char* s = row->flds[i].str;
      const size_t cap = s == nullptr                               ? 1
                         : row->alloc_type == ARC_DOC_ALLOC_CREATED ? CreateSlot(g->flds[i])
                                                                    : std::strlen(s) + 1;
      const size_t len = s == nullptr ? 0 : strnlen(s, cap - 1);
      if (len == 0) {
        row->flds[i].str = nullptr;
        continue;
      }
      std::memmove(next, s, len);
      next[len] = '\0';
      row->flds[i].str = next;
      slots[i] = len + 1;
      next += len + 1;
    }
  }
  row->alloc_type = ARC_DOC_ALLOC_EXACT;
  void* shrunk = std::realloc(row, Total(l, slots));
  if (shrunk == nullptr) return ARCCS_OKAY;  // the packed row stays as it is
  row = static_cast<ArcDoc*>(shrunk);
  ArcDocHandle* handle = reinterpret_cast<ArcDocHandle*>(Base(row) + l.handle);
  if (has_values) {
    PointParts(row, g, l, slots);
  } else {
    row->flds = nullptr;
  }
  row->handle = has_handle ? handle : nullptr;
  *doc_ptr = row;
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcCS_DocAllocate(ArcApplGroup* appl_grp, ArcDoc** doc_ptr, uint32_t extra,
                        ArcDocAllocMethod method) {
  if (doc_ptr == nullptr) return ARCCS_LOGIC_ERROR;
  switch (method) {
    case ARC_DOC_ALLOC_METHOD_CREATE:
      return Create(appl_grp, doc_ptr, extra);
    case ARC_DOC_ALLOC_METHOD_DUPLICATE:
      return *doc_ptr == nullptr ? ARCCS_LOGIC_ERROR : Duplicate(appl_grp, doc_ptr, extra);
    case ARC_DOC_ALLOC_METHOD_MINIMIZE:
      return *doc_ptr == nullptr ? ARCCS_LOGIC_ERROR : Minimize(appl_grp, doc_ptr, extra);
  }
  return ARCCS_LOGIC_ERROR;
}

void ArcCS_DocFree(ArcApplGroup* appl_grp, ArcDoc* doc) { ArcXDR_FreeDoc(appl_grp, doc); }
