// The large-object index: its writer, its streaming reader and its release. The index comes
// from the server at the head of a document, so the reader trusts none of its counts: tables
// grow as their entries arrive, and a text no writer makes is refused.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "arcbigendian.h"
#include "arclobj.h"
#include "vekiconv.h"

// Items of the index text, in their order.
enum ArcLargeObjectState {
  ARC_LO_STATE_VERSION = 0,
  ARC_LO_STATE_PAGE_CPGID = 1,
  ARC_LO_STATE_PAGES = 2,
  ARC_LO_STATE_PAGES_SEG = 3,
  ARC_LO_STATE_SEG_COMP_OFF = 4,
  ARC_LO_STATE_SEG_COMP_LEN = 5,
  ARC_LO_STATE_SEG_NAME_SIZE = 6,
  ARC_LO_STATE_SEG_NAME = 7,
  ARC_LO_STATE_IDX_CNT = 8,
  ARC_LO_STATE_IDX_NAME_SIZE = 9,
  ARC_LO_STATE_IDX_NAME = 10,
  ARC_LO_STATE_PAGE_NUM = 11,
  ARC_LO_STATE_PAGE_ID_SIZE = 12,
  ARC_LO_STATE_PAGE_ID = 13,
  ARC_LO_STATE_PAGE_VAL_NUM = 14,
  ARC_LO_STATE_PAGE_VAL_ID = 15,
  ARC_LO_STATE_PAGE_VAL_LEVEL = 16,
  ARC_LO_STATE_PAGE_VAL_SIZE = 17,
  ARC_LO_STATE_PAGE_VAL = 18,
};

struct ArcLargeObjectHandle {
  ArcLargeObjectState state = ARC_LO_STATE_VERSION;
  ArcLargeObjectPageInfo* last_pl = nullptr;  // page entry being filled
  size_t bytes_needed = 4;
  size_t extra_bytes = 0;
  uint8_t extra_buf[512];  // an item split between two pieces
  uint32_t cur_seg = 0;
  uint8_t cur_idx = 0;
  uint8_t cur_val = 0;
  char prev_name[3] = {};
  // Blocks allocated so far and the room of the block arrays, which grow as entries arrive.
  size_t seg_blocks = 0;
  size_t seg_blocks_room = 0;
  size_t page_blocks = 0;
  size_t page_blocks_room = 0;
  ArcIconvHandle* conv = nullptr;  // segment names, 850 to 850
};

namespace {

constexpr ArcIconvCP kNameCp = 850;
constexpr uint32_t kSegsPerBlock = 2000;
constexpr ArcIndex kPagesPerBlock = 1000;
constexpr size_t kWriteArea = 32767;
constexpr size_t kFlushBelow = 512;

size_t Blocks(uint64_t entries, uint64_t per) {
  return per == 0 ? 0 : static_cast<size_t>((entries + per - 1) / per);
}

size_t SegEntries(const ArcLargeObject* lo) { return lo->segs_num > 1 ? lo->segs_num - 1 : 0; }

ArcLargeObjectSegment& SegAt(ArcLargeObject* lo, size_t i) {
  return lo->seg[i / lo->segs_per_array][i % lo->segs_per_array];
}

ArcLargeObjectPageInfo& PageAt(ArcLargeObject* lo, size_t i) {
  return lo->page_info[i / lo->page_info_per_array][i % lo->page_info_per_array];
}

// Room for one more block pointer in `*blocks`, doubling the array.
bool GrowBlocks(void*** blocks, size_t used, size_t* room) {
  if (used < *room) return true;
  const size_t n = *room == 0 ? 4 : *room * 2;
  void* grown = std::realloc(*blocks, n * sizeof(void*));
  if (grown == nullptr) return false;
  *blocks = static_cast<void**>(grown);
  *room = n;
  return true;
}

char* HeapString(const uint8_t* bytes, size_t n) {
  char* s = static_cast<char*>(std::malloc(n + 1));
  if (s == nullptr) return nullptr;
  std::memcpy(s, bytes, n);
  s[n] = '\0';
  return s;
}

// Stands in `misc` of a record whose reading was given up half way (freed with `all` 0):
// such a record is not complete, and no later piece may continue it. Never written.
ArcLargeObjectHandle g_abandoned;

bool Abandoned(const ArcLargeObject* lo) { return lo->misc == &g_abandoned; }

void FreeHandle(ArcLargeObject* lo) {
  if (lo->misc == nullptr || Abandoned(lo)) {
    lo->misc = nullptr;
    return;
  }
  ArcICONV_Term(lo->misc->conv);
  delete lo->misc;
  lo->misc = nullptr;
}

// ---- Reader ---------------------------------------------------------------------------------

class Reader {
 public:
  Reader(ArcIconvStartupHandle engine, ArcLargeObject* lo)
      : engine_(engine), lo_(lo), h_(lo->misc) {}

  // Consumes the piece; ARCCS_OKAY when more is needed or the end item was read.
  ArcCS Feed(const uint8_t* p, size_t n) {
    while (lo_->misc != nullptr) {
      const size_t need = h_->bytes_needed;
      const uint8_t* item = p;
      if (h_->extra_bytes > 0 || n < need) {
        const size_t take = std::min(need - h_->extra_bytes, n);
        std::memcpy(h_->extra_buf + h_->extra_bytes, p, take);
        h_->extra_bytes += take;
        p += take;
        n -= take;
        if (h_->extra_bytes < need) return ARCCS_OKAY;
        item = h_->extra_buf;
        h_->extra_bytes = 0;
      } else {
        p += need;
        n -= need;
      }
      const ArcCS rc = Step(item, need);
      if (rc != ARCCS_OKAY) return rc;
    }
    return ARCCS_OKAY;
  }

 private:
  void Next(ArcLargeObjectState state, size_t bytes) {
    h_->state = state;
    h_->bytes_needed = bytes;
  }

  // A string's length byte; above the longest string the text is not an index.
  ArcCS StringSize(uint8_t size, size_t max, ArcLargeObjectState state) {
    if (size > max) return ARCCS_FAILED;
    Next(state, size);
    return ARCCS_OKAY;
  }

  ArcLargeObjectSegment* Seg() {
    const size_t i = h_->cur_seg;
    const size_t block = i / lo_->segs_per_array;
    if (block == h_->seg_blocks) {
      void** blocks = reinterpret_cast<void**>(lo_->seg);
      if (!GrowBlocks(&blocks, h_->seg_blocks, &h_->seg_blocks_room)) return nullptr;
      lo_->seg = reinterpret_cast<ArcLargeObjectSegment**>(blocks);
      const size_t entries =
          std::min<size_t>(lo_->segs_per_array, SegEntries(lo_) - block * lo_->segs_per_array);
      lo_->seg[block] =
          static_cast<ArcLargeObjectSegment*>(std::calloc(entries, sizeof(ArcLargeObjectSegment)));
      if (lo_->seg[block] == nullptr) return nullptr;
      ++h_->seg_blocks;
    }
    return &SegAt(lo_, i);
  }

  ArcLargeObjectPageInfo* NewPage() {
    const size_t i = lo_->page_info_num;
    const size_t block = i / lo_->page_info_per_array;
    if (block == h_->page_blocks) {
      void** blocks = reinterpret_cast<void**>(lo_->page_info);
      if (!GrowBlocks(&blocks, h_->page_blocks, &h_->page_blocks_room)) return nullptr;
      lo_->page_info = reinterpret_cast<ArcLargeObjectPageInfo**>(blocks);
      lo_->page_info[block] = static_cast<ArcLargeObjectPageInfo*>(
          std::calloc(lo_->page_info_per_array, sizeof(ArcLargeObjectPageInfo)));
      if (lo_->page_info[block] == nullptr) return nullptr;
      ++h_->page_blocks;
    }
    ++lo_->page_info_num;
    return &PageAt(lo_, i);
  }

  ArcCS SegName(const uint8_t* bytes, size_t n) {
    ArcLargeObjectSegment* seg = Seg();
    if (seg == nullptr) return ARCCS_MEMORY;
    if (n == 0) {
      std::memcpy(seg->name, h_->prev_name, sizeof seg->name);  // the previous entry's name
    } else {
      if (h_->conv == nullptr &&
          ArcICONV_Init(engine_, kNameCp, kNameCp, &h_->conv) != ARCICONV_OKAY)
        return ARCCS_CONVERTER;
      size_t out = ARC_LO_SEG_NAME_MAX;
      char name[ARC_LO_SEG_NAME_MAX];
      if (ArcICONV_Convert(h_->conv, bytes, n, name, &out) != ARCICONV_OKAY) return ARCCS_CONVERTER;
      std::memset(seg->name, 0, sizeof seg->name);
      std::memcpy(seg->name, name, out);
    }
    if ((lo_->version & ARC_LO_VERSION_IMPLIED_OFFSETS) != 0 && h_->cur_seg > 0) {
      // Each entry follows the previous one, unless it starts a new stored object.
      const ArcLargeObjectSegment& prev = SegAt(lo_, h_->cur_seg - 1);
      const bool new_object =
          h_->prev_name[0] != '\0' && std::strncmp(seg->name, h_->prev_name, sizeof seg->name) != 0;
      seg->comp_off = new_object ? 0 : prev.comp_off + prev.comp_len;
    }
    std::memcpy(h_->prev_name, seg->name, sizeof seg->name);
    if (++h_->cur_seg == SegEntries(lo_)) {
      Next(ARC_LO_STATE_IDX_CNT, 1);
    } else if ((lo_->version & ARC_LO_VERSION_IMPLIED_OFFSETS) != 0) {
      Next(ARC_LO_STATE_SEG_COMP_LEN, 4);
    } else {
      Next(ARC_LO_STATE_SEG_COMP_OFF, 4);
    }
    return ARCCS_OKAY;
  }

  void AfterPage() { Next(ARC_LO_STATE_PAGE_NUM, 4); }

  ArcCS End() {
    if (h_->page_blocks > 0) {
      const size_t last = h_->page_blocks - 1;
      const size_t used = lo_->page_info_num - last * lo_->page_info_per_array;
      void* shrunk = std::realloc(lo_->page_info[last], used * sizeof(ArcLargeObjectPageInfo));
      if (shrunk != nullptr) lo_->page_info[last] = static_cast<ArcLargeObjectPageInfo*>(shrunk);
      if (h_->page_blocks == 1) lo_->page_info_per_array = static_cast<ArcIndex>(used);
    }
    FreeHandle(lo_);
    return ARCCS_OKAY;
  }

  ArcCS Step(const uint8_t* item, size_t n) {
    switch (h_->state) {
      case ARC_LO_STATE_VERSION:
        lo_->version = ArcXDR_GetUnsignedInt(item);
        lo_->page_info_cpgid = 850;
        if ((lo_->version & ARC_LO_VERSION_PAGE_CPGID) != 0) {
          Next(ARC_LO_STATE_PAGE_CPGID, 4);
        } else {
          Next(ARC_LO_STATE_PAGES, 4);
        }
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGE_CPGID:
        lo_->page_info_cpgid = ArcXDR_GetUnsignedInt(item);
        Next(ARC_LO_STATE_PAGES, 4);
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGES:
        lo_->pages = ArcXDR_GetUnsignedInt(item);
        Next(ARC_LO_STATE_PAGES_SEG, 4);
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGES_SEG: {
        lo_->pages_seg = ArcXDR_GetUnsignedInt(item);
        if (lo_->pages_seg == 0) return ARCCS_FAILED;
        lo_->segs_num =
            static_cast<uint32_t>((uint64_t{lo_->pages} + lo_->pages_seg - 1) / lo_->pages_seg);
        if (lo_->segs_num > 1) {
          lo_->segs_per_array = static_cast<ArcIndex>(std::min(lo_->segs_num - 1, kSegsPerBlock));
          Next(ARC_LO_STATE_SEG_COMP_OFF, 4);
        } else {
          lo_->segs_per_array = 1;
          Next(ARC_LO_STATE_IDX_CNT, 1);
        }
        return ARCCS_OKAY;
      }
      case ARC_LO_STATE_SEG_COMP_OFF: {
        ArcLargeObjectSegment* seg = Seg();
        if (seg == nullptr) return ARCCS_MEMORY;
        seg->comp_off = ArcXDR_GetUnsignedInt(item);
        Next(ARC_LO_STATE_SEG_COMP_LEN, 4);
        return ARCCS_OKAY;
      }
      case ARC_LO_STATE_SEG_COMP_LEN: {
        ArcLargeObjectSegment* seg = Seg();
        if (seg == nullptr) return ARCCS_MEMORY;
        seg->comp_len = ArcXDR_GetUnsignedInt(item);
        Next(ARC_LO_STATE_SEG_NAME_SIZE, 1);
        return ARCCS_OKAY;
      }
      case ARC_LO_STATE_SEG_NAME_SIZE:
        if (item[0] == 0) return SegName(item, 0);
        return StringSize(item[0], ARC_LO_SEG_NAME_MAX, ARC_LO_STATE_SEG_NAME);
      case ARC_LO_STATE_SEG_NAME:
        return SegName(item, n);
      case ARC_LO_STATE_IDX_CNT:
        lo_->idx_names_num = item[0];
        h_->cur_idx = 0;
        if (lo_->idx_names_num == 0) {
          AfterPage();
          return ARCCS_OKAY;
        }
        lo_->idx_names = static_cast<ArcLargeObjectIdxNames*>(
            std::calloc(lo_->idx_names_num, sizeof(ArcLargeObjectIdxNames)));
        if (lo_->idx_names == nullptr) {
          lo_->idx_names_num = 0;
          return ARCCS_MEMORY;
        }
        Next(ARC_LO_STATE_IDX_NAME_SIZE, 1);
        return ARCCS_OKAY;
      case ARC_LO_STATE_IDX_NAME_SIZE:
        return StringSize(item[0], ARC_LO_STRING_MAX, ARC_LO_STATE_IDX_NAME);
      case ARC_LO_STATE_IDX_NAME:
        lo_->idx_names[h_->cur_idx].name = HeapString(item, n);
        if (lo_->idx_names[h_->cur_idx].name == nullptr) return ARCCS_MEMORY;
        if (++h_->cur_idx == lo_->idx_names_num) {
          AfterPage();
        } else {
          Next(ARC_LO_STATE_IDX_NAME_SIZE, 1);
        }
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGE_NUM: {
        const uint32_t page = ArcXDR_GetUnsignedInt(item);
        if (page == 0) return End();
        h_->last_pl = NewPage();
        if (h_->last_pl == nullptr) return ARCCS_MEMORY;
        h_->last_pl->page_num = page;
        if ((lo_->version & ARC_LO_VERSION_PAGE_ID) != 0) {
          Next(ARC_LO_STATE_PAGE_ID_SIZE, 1);
        } else {
          Next(ARC_LO_STATE_PAGE_VAL_NUM, 1);
        }
        return ARCCS_OKAY;
      }
      case ARC_LO_STATE_PAGE_ID_SIZE:
        if (item[0] == 0) {
          Next(ARC_LO_STATE_PAGE_VAL_NUM, 1);  // no identifier
          return ARCCS_OKAY;
        }
        return StringSize(item[0], ARC_LO_STRING_MAX, ARC_LO_STATE_PAGE_ID);
      case ARC_LO_STATE_PAGE_ID:
        h_->last_pl->page_id = HeapString(item, n);
        if (h_->last_pl->page_id == nullptr) return ARCCS_MEMORY;
        Next(ARC_LO_STATE_PAGE_VAL_NUM, 1);
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGE_VAL_NUM:
        h_->cur_val = 0;
        if (item[0] == 0) {
          AfterPage();
          return ARCCS_OKAY;
        }
        h_->last_pl->val = static_cast<ArcLargeObjectPageValue*>(
            std::calloc(item[0], sizeof(ArcLargeObjectPageValue)));
        if (h_->last_pl->val == nullptr) return ARCCS_MEMORY;
        h_->last_pl->val_num = item[0];
        Next(ARC_LO_STATE_PAGE_VAL_ID, 1);
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGE_VAL_ID:
        if (item[0] >= lo_->idx_names_num) return ARCCS_FAILED;  // a value of no index name
        h_->last_pl->val[h_->cur_val].id = item[0];
        Next(ARC_LO_STATE_PAGE_VAL_LEVEL, 4);
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGE_VAL_LEVEL:
        h_->last_pl->val[h_->cur_val].level = ArcXDR_GetUnsignedInt(item);
        Next(ARC_LO_STATE_PAGE_VAL_SIZE, 1);
        return ARCCS_OKAY;
      case ARC_LO_STATE_PAGE_VAL_SIZE:
        return StringSize(item[0], ARC_LO_STRING_MAX, ARC_LO_STATE_PAGE_VAL);
      case ARC_LO_STATE_PAGE_VAL:
        h_->last_pl->val[h_->cur_val].value = HeapString(item, n);
        if (h_->last_pl->val[h_->cur_val].value == nullptr) return ARCCS_MEMORY;
        if (++h_->cur_val == h_->last_pl->val_num) {
          AfterPage();
        } else {
          Next(ARC_LO_STATE_PAGE_VAL_ID, 1);
        }
        return ARCCS_OKAY;
    }
    return ARCCS_FAILED;
  }

  ArcIconvStartupHandle engine_;
  ArcLargeObject* lo_;
  ArcLargeObjectHandle* h_;
};

// ---- Writer ---------------------------------------------------------------------------------

size_t StrLen(const char* s) { return s == nullptr ? 0 : std::strlen(s); }

// A page entry goes into the text for its values or its identifier. An empty identifier is
// written as length 0, which reads back as none: it is none here too, or the entry would
// come back as one the writer leaves out.
bool Writable(ArcLargeObject* lo, size_t i) {
  const ArcLargeObjectPageInfo& p = PageAt(lo, i);
  return p.val_num > 0 || ((lo->version & ARC_LO_VERSION_PAGE_ID) != 0 && p.page_id != nullptr &&
                           p.page_id[0] != '\0');
}

// Whether the text can carry the record so that a reader gets it back: the segment count the
// reader derives from the pages, offsets written where the reader reads them, every count
// backed by its table, every string within what its length byte may say, no page number that
// would end the text early, no empty name where length 0 means the previous one.
bool Representable(ArcLargeObject* lo) {
  if (lo->pages_seg == 0) return false;
  if ((uint64_t{lo->pages} + lo->pages_seg - 1) / lo->pages_seg != lo->segs_num) return false;
  const size_t segs = SegEntries(lo);
  // Offsets after the first: written with 0x1, read without 0x2.
  const bool all_written = (lo->version & ARC_LO_VERSION_ALL_OFFSETS) != 0;
  const bool all_read = (lo->version & ARC_LO_VERSION_IMPLIED_OFFSETS) == 0;
  if (segs >= 2 && all_written != all_read) return false;
  if (segs > 0) {
    if (lo->seg == nullptr || lo->segs_per_array == 0) return false;
    for (size_t b = 0; b < Blocks(segs, lo->segs_per_array); ++b)
      if (lo->seg[b] == nullptr) return false;
    bool prev_named = false;
    for (size_t i = 0; i < segs; ++i) {
      const bool named = SegAt(lo, i).name[0] != '\0';
      if (!named && prev_named) return false;
      prev_named = named;
    }
  }
  if (lo->idx_names_num > 0 && lo->idx_names == nullptr) return false;
  for (size_t i = 0; i < lo->idx_names_num; ++i)
    if (StrLen(lo->idx_names[i].name) > ARC_LO_STRING_MAX) return false;
  if (lo->page_info_num > 0) {
    if (lo->page_info == nullptr || lo->page_info_per_array == 0) return false;
    for (size_t b = 0; b < Blocks(lo->page_info_num, lo->page_info_per_array); ++b)
      if (lo->page_info[b] == nullptr) return false;
  }
  for (size_t i = 0; i < lo->page_info_num; ++i) {
    if (!Writable(lo, i)) continue;
    const ArcLargeObjectPageInfo& p = PageAt(lo, i);
    if (p.page_num == 0 || StrLen(p.page_id) > ARC_LO_STRING_MAX) return false;
    if (p.val_num > 0 && p.val == nullptr) return false;
    for (size_t v = 0; v < p.val_num; ++v)
      if (p.val[v].id >= lo->idx_names_num || StrLen(p.val[v].value) > ARC_LO_STRING_MAX)
        return false;
  }
  return true;
}

class Writer {
 public:
  Writer(size_t size, void* pri, ArcDataRetrieveFunc func) : size_(size), pri_(pri), func_(func) {}
  ~Writer() { std::free(area_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Open() { return (area_ = static_cast<char*>(std::malloc(size_))) != nullptr; }

  void U32(uint32_t v) {
    ArcXDR_PutUnsignedInt(v, area_ + used_);
    used_ += 4;
  }
  void U8(uint8_t v) { area_[used_++] = static_cast<char>(v); }
  void Str(const char* s) {
    const size_t n = StrLen(s);
    U8(static_cast<uint8_t>(n));
    if (n > 0) std::memcpy(area_ + used_, s, n);
    used_ += n;
  }
  void Raw(const char* bytes, size_t n) {
    std::memcpy(area_ + used_, bytes, n);
    used_ += n;
  }

  // Hands what the area holds to the sink; a sink that keeps it gets a fresh area after.
  bool Flush(bool last) {
    if (used_ == 0) return true;
    const bool kept = func_(pri_, area_, used_) == 0;
    used_ = 0;
    if (!kept) return true;
    area_ = nullptr;
    return last || Open();
  }
  // Before each item between the segment table and the end: no item is as long as this.
  bool Room() { return size_ - used_ >= kFlushBelow || Flush(false); }

 private:
  size_t size_;
  void* pri_;
  ArcDataRetrieveFunc func_;
  char* area_ = nullptr;
  size_t used_ = 0;
};

// The name bytes of every segment entry as the text carries them: a length byte and at most
// two bytes, length 0 for the previous entry's name again. All are converted before anything
// is handed over, so that a name that does not convert leaves the sink with nothing.
ArcCS ConvertNames(ArcIconvStartupHandle engine, ArcLargeObject* lo, std::vector<uint8_t>* out) {
  const size_t segs = SegEntries(lo);
  if (segs == 0) return ARCCS_OKAY;
  ArcIconvHandle* conv = nullptr;
  if (ArcICONV_Init(engine, kNameCp, kNameCp, &conv) != ARCICONV_OKAY) return ARCCS_CONVERTER;
  ArcCS rc = ARCCS_OKAY;
  try {
    out->reserve(segs * (1 + ARC_LO_SEG_NAME_MAX));
    char prev[ARC_LO_SEG_NAME_MAX + 1] = {};
    for (size_t i = 0; i < segs; ++i) {
      const ArcLargeObjectSegment& seg = SegAt(lo, i);
      const size_t len = strnlen(seg.name, ARC_LO_SEG_NAME_MAX);
      if (std::strncmp(seg.name, prev, ARC_LO_SEG_NAME_MAX) == 0) {
        out->push_back(0);  // the previous entry's name again
        continue;
      }
      char name[ARC_LO_SEG_NAME_MAX];
      size_t n = sizeof name;
      if (ArcICONV_Convert(conv, seg.name, len, name, &n) != ARCICONV_OKAY) {
        rc = ARCCS_CONVERTER;
        break;
      }
      out->push_back(static_cast<uint8_t>(n));
      out->insert(out->end(), name, name + n);
      std::memset(prev, 0, sizeof prev);
      std::memcpy(prev, seg.name, len);
    }
  } catch (const std::bad_alloc&) {
    rc = ARCCS_MEMORY;
  }
  ArcICONV_Term(conv);
  return rc;
}

ArcCS WriteSegments(ArcLargeObject* lo, const std::vector<uint8_t>& names, Writer& w) {
  const size_t segs = SegEntries(lo);
  size_t at = 0;
  for (size_t i = 0; i < segs; ++i) {
    const ArcLargeObjectSegment& seg = SegAt(lo, i);
    if (i == 0 || (lo->version & ARC_LO_VERSION_ALL_OFFSETS) != 0)
      w.U32(static_cast<uint32_t>(seg.comp_off));
    w.U32(static_cast<uint32_t>(seg.comp_len));
    const size_t n = names[at];
    w.U8(static_cast<uint8_t>(n));
    w.Raw(reinterpret_cast<const char*>(names.data() + at + 1), n);
    at += 1 + n;
    const bool block_end = (i + 1) % lo->segs_per_array == 0 || i + 1 == segs;
    if (block_end && !w.Flush(false)) return ARCCS_MEMORY;
  }
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcCS_DocPutLargeObject(ArcIconvStartupHandle iconv_startup_hndl, ArcLargeObject* lo,
                              void* pri, ArcDataRetrieveFunc func) {
  // A record still being read (or given up) has tables only partly laid out.
  if (lo == nullptr || func == nullptr || lo->misc != nullptr) return ARCCS_LOGIC_ERROR;
  if (!Representable(lo)) return ARCCS_FAILED;
  // Room for a whole block of the segment table (each entry at most 11 bytes) and the header.
  Writer w(std::max<size_t>(kWriteArea, size_t{lo->segs_per_array} * 11 + 16), pri, func);
  if (!w.Open()) return ARCCS_MEMORY;
  w.U32(lo->version);
  if ((lo->version & ARC_LO_VERSION_PAGE_CPGID) != 0) w.U32(lo->page_info_cpgid);
  w.U32(lo->pages);
  w.U32(lo->pages_seg);
  std::vector<uint8_t> names;
  ArcCS rc = ConvertNames(iconv_startup_hndl, lo, &names);
  if (rc == ARCCS_OKAY) rc = WriteSegments(lo, names, w);
  if (rc != ARCCS_OKAY) return rc;

  if (!w.Room()) return ARCCS_MEMORY;
  w.U8(lo->idx_names_num);
  for (size_t i = 0; i < lo->idx_names_num; ++i) {
    if (!w.Room()) return ARCCS_MEMORY;
    w.Str(lo->idx_names[i].name);
  }
  for (size_t i = 0; i < lo->page_info_num; ++i) {
    if (!Writable(lo, i)) continue;
    const ArcLargeObjectPageInfo& p = PageAt(lo, i);
    if (!w.Room()) return ARCCS_MEMORY;
    w.U32(p.page_num);
    if ((lo->version & ARC_LO_VERSION_PAGE_ID) != 0) {
      if (!w.Room()) return ARCCS_MEMORY;
      w.Str(p.page_id);  // length 0 for none
    }
    if (!w.Room()) return ARCCS_MEMORY;
    w.U8(p.val_num);
    for (size_t v = 0; v < p.val_num; ++v) {
      if (!w.Room()) return ARCCS_MEMORY;
      w.U8(p.val[v].id);
      w.U32(p.val[v].level);
      w.Str(p.val[v].value);
    }
  }
  if (!w.Room()) return ARCCS_MEMORY;
  w.U32(0);
  return w.Flush(true) ? ARCCS_OKAY : ARCCS_MEMORY;
}

ArcCS ArcCS_DocGetLargeObject(ArcIconvStartupHandle iconv_startup_hndl, const char* buf,
                              size_t buf_size, int start, ArcLargeObject** lo_ptr) {
  if (lo_ptr == nullptr) return ARCCS_LOGIC_ERROR;
  if (start != 0) {
    *lo_ptr = nullptr;
    auto* lo = static_cast<ArcLargeObject*>(std::calloc(1, sizeof(ArcLargeObject)));
    if (lo == nullptr) return ARCCS_MEMORY;
    lo->misc = new (std::nothrow) ArcLargeObjectHandle;
    if (lo->misc == nullptr) {
      std::free(lo);
      return ARCCS_MEMORY;
    }
    lo->page_info_per_array = kPagesPerBlock;
    *lo_ptr = lo;
  }
  ArcLargeObject* lo = *lo_ptr;
  if (lo == nullptr || Abandoned(lo)) return ARCCS_LOGIC_ERROR;
  if (lo->misc == nullptr || buf_size == 0) return ARCCS_OKAY;  // complete, or nothing to read
  if (buf == nullptr) return ARCCS_LOGIC_ERROR;
  const ArcCS rc =
      Reader(iconv_startup_hndl, lo).Feed(reinterpret_cast<const uint8_t*>(buf), buf_size);
  if (rc != ARCCS_OKAY) {
    ArcCS_LargeObjectFree(lo, 1);
    *lo_ptr = nullptr;
  }
  return rc;
}

void ArcCS_LargeObjectFree(ArcLargeObject* lo, int all) {
  if (lo == nullptr) return;
  // A record still being read knows how many blocks it has; a complete one has them all (and
  // an abandoned one has none left).
  ArcLargeObjectHandle* h = Abandoned(lo) ? nullptr : lo->misc;
  const size_t page_blocks =
      h != nullptr ? h->page_blocks : Blocks(lo->page_info_num, lo->page_info_per_array);
  if (lo->page_info != nullptr) {
    for (size_t b = 0; b < page_blocks; ++b) {
      ArcLargeObjectPageInfo* block = lo->page_info[b];
      if (block == nullptr) continue;
      const size_t first = b * lo->page_info_per_array;
      const size_t n = std::min<size_t>(lo->page_info_per_array, lo->page_info_num - first);
      for (size_t i = 0; i < n; ++i) {
        std::free(block[i].page_id);
        if (block[i].val != nullptr)
          for (size_t v = 0; v < block[i].val_num; ++v) std::free(block[i].val[v].value);
        std::free(block[i].val);
      }
      std::free(block);
    }
    std::free(lo->page_info);
  }
  lo->page_info = nullptr;
  lo->page_info_num = 0;
  if (lo->idx_names != nullptr)
    for (size_t i = 0; i < lo->idx_names_num; ++i) std::free(lo->idx_names[i].name);
  std::free(lo->idx_names);
  lo->idx_names = nullptr;
  lo->idx_names_num = 0;
  // A segment table left half read is of no use and its block count goes with the state.
  const bool seg_partial = h != nullptr;
  const bool unfinished = seg_partial || Abandoned(lo);
  const size_t seg_blocks =
      h != nullptr ? h->seg_blocks : Blocks(SegEntries(lo), lo->segs_per_array);
  FreeHandle(lo);
  if (all != 0 || seg_partial) {
    if (lo->seg != nullptr)
      for (size_t b = 0; b < seg_blocks; ++b) std::free(lo->seg[b]);
    std::free(lo->seg);
    lo->seg = nullptr;
    lo->segs_num = 0;
  }
  if (all != 0) {
    std::free(lo);
  } else if (unfinished) {
    lo->misc = &g_abandoned;  // not complete, and not to be continued
  }
}

int ArcCS_DocIsLargeObject(const ArcDocHandle* hndl) {
  if (hndl == nullptr) return 0;
  return std::memchr(hndl->name, '$', strnlen(hndl->name, sizeof hndl->name)) != nullptr ? 1 : 0;
}
