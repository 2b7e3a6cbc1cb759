// Opening and closing of table conversion handles: the table comes from the cache of the
// start-up record, the substitution bytes from the caller, the table's header or the table
// itself.

#include "ucc.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "uctable.h"

namespace {

// The longest substitution a class can write.
int MaxSubcharLen(uint16_t uconv_class) {
  switch (uconv_class) {
    case vek::iconv::kClassSbcs:
      return 1;
    case vek::iconv::kClassDbcs:
    case vek::iconv::kClassEbcdicStateful:
      return 2;
    case vek::iconv::kClassMbcs:
      return 31;
    default:
      return 0;
  }
}

// Fills the handle's substitution bytes; answers 0 or the UCCINIT failure answer.
int MakeSubchar(_uc_ch_t* ch, const subchar_t* given) {
  const int max = MaxSubcharLen(ch->uconv_class);
  if (max == 0) return 4;
  if (given != nullptr && given->len > 0) {
    if (given->len > max) return 3;
    std::memcpy(ch->subchar, given->val, static_cast<size_t>(given->len));
    ch->subchar_len = given->len;
    return 0;
  }
  const uint8_t* t = ch->uc_table->table.data();
  const size_t dflt = strnlen(reinterpret_cast<const char*>(t + vek::iconv::kOffSubchar),
                              vek::iconv::kSubcharField);
  if (dflt > 31) return 4;
  if (dflt > 0) {
    std::memcpy(ch->subchar, t + vek::iconv::kOffSubchar, dflt);
    ch->subchar_len = static_cast<int>(dflt);
    return 0;
  }
  // No default in the header: the table's own code for U+001A (SUB), converted with
  // substitution off.
  const XQUniChar sub = 0x001A;
  uint8_t in[2];
  std::memcpy(in, &sub, sizeof in);
  uint8_t out[32];
  size_t in_size = 1, out_size = sizeof out, subs = 0;
  const int saved_sub = ch->sub;
  ch->sub = 0;
  const int rc = UCCU2M(ch, in, &in_size, out, &out_size, &subs);
  ch->sub = saved_sub;
  const bool shifted = ch->state_flag == 1;
  ch->state_flag = 0;
  if (rc != kUccOk || out_size == 0) return 100;
  // A stateful table writes a double-byte code after its shift-out.
  const size_t skip = shifted ? 1 : 0;
  const size_t len = out_size - skip;
  if (len == 0 || static_cast<int>(len) > max) return 100;
  std::memcpy(ch->subchar, out + skip, len);
  ch->subchar_len = static_cast<int>(len);
  return 0;
}

}  // namespace

int UCCINIT(XQIconvStartupPri* pri, const char* cs_name, int map, int sub, int mode,
            XQUniChar sub_uni, const subchar_t* subchar, _uc_ch_t** conv_handle) {
  if (conv_handle != nullptr) *conv_handle = nullptr;
  if (cs_name == nullptr || conv_handle == nullptr) {
    errno = EINVAL;
    return 100;
  }
  char table_name[4096];
  if (int rc = getTableName(pri, cs_name, table_name); rc != 0) return rc;
  _uc_table_t* table = nullptr;
  if (int rc = getUcTable(pri, table_name, &table); rc != 0) return rc;
  auto ch = std::unique_ptr<_uc_ch_t>(new (std::nothrow) _uc_ch_t{});
  if (!ch) {
    freeUcTable(pri, table);
    errno = ENOMEM;
    return 6;
  }
  ch->uc_table = table;
  ch->uconv_class = vek::iconv::Le16(table->table.data() + vek::iconv::kOffClass);
  ch->state_flag = 0;
  ch->mode = static_cast<uint8_t>(mode);
  ch->map = map;
  ch->sub = sub;
  ch->sub_uni = sub_uni;
  if (int rc = MakeSubchar(ch.get(), subchar); rc != 0) {
    if ((sub & kSubFromUcs) != 0) {
      freeUcTable(pri, table);
      errno = EINVAL;
      return rc;
    }
    ch->subchar_len = 0;
  }
  *conv_handle = ch.release();
  return 0;
}

int UCCTERM(XQIconvStartupPri* pri, _uc_ch_t* ch) {
  if (ch == nullptr || ch->uc_table == nullptr) {
    errno = EBADF;
    return 1;
  }
  const int rc = freeUcTable(pri, ch->uc_table);
  delete ch;
  return rc;
}
