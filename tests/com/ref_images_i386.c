/* Reference writer of the saved-state image records: the records as plain i386 C structs
   (32-bit long and pointers, 8-byte integers and doubles aligned to 4), filled from
   ref_fill.h, their memory written as it lies. Each record is written twice, once over 0xFF
   and once over 0x00, so that the reader tells the pad bytes and text tails (which differ)
   from the fields. Output: per record a 32-bit little-endian size and both copies. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Eight bytes wide, but the i386 ABI aligns it to 4 inside a struct, and offsets below depend on
   that. Pointers must be 4 bytes as well, so the program has to be compiled for i386. */
typedef int64_t ArcDateType;

/* Member order, widths and array lengths make up the recorded layout, so a change to one of them
   changes the image. The texts up to cover_page end at offset 1181 and pid follows at 1184 after 3
   pad bytes. upd_date lies at 1596, a multiple of 4 but not of 8; with 8-byte alignment it would
   move to 1600. The size is 1604. */
struct ArcUser {
  int32_t uid;
  char userid[129], passwd[129], desc[121], name[61], acct_info[61], company[61], title[61],
      addr1[61], addr2[61], addr3[61], addr4[61], dept[61], building[61], room[61], phone[33],
      fax[33], cover_page[61];
  int32_t pid;
  uint16_t admin;
  ArcDateType last_pw_chng, time_out;
  uint32_t id_perms;
  char email[255], upd_userid[129];
  ArcDateType upd_date;
};
/* 28 bytes: ids at 4, admin at 8, two pad bytes, then the dates at 12 and 20. */
struct ArcSecId {
  int32_t uid;
  char* ids;
  uint16_t admin;
  ArcDateType last_used, usr_time_out;
};
struct ArcSystem {
  int32_t passwd_exp;
  uint16_t passwd_min_len;
  ArcDateType time_out;
  uint32_t syslog_mask, exitlog_mask, sys_mask;
  char upd_userid[129];
  ArcDateType upd_date;
};
/* The char arrays run without gaps for 991 bytes, so one pad byte comes before is_dst at 992.
   tz_name ends at 1058, and two more pad bytes precede hours at 1060. */
struct ArcDateInfo {
  char full_mon[12][21], abbv_mon[12][21], full_wd[7][21], abbv_wd[7][21], am[5], pm[5],
      def_time_fmt[61], def_date_fmt[61], def_datetime_fmt[61];
  int32_t is_dst;
  char tz_name[2][31];
  int32_t hours;
};
struct ArcGroup {
  int32_t gid, id;
  char name[129], desc[121], upd_userid[129];
  ArcDateType upd_date;
};
struct ArcPrinter {
  int32_t pid;
  char name[61], desc[121], queue[61];
  uint8_t type;
  char upd_userid[129];
  ArcDateType upd_date;
};
struct ArcIdFolder {
  int32_t id;
  uint16_t id_perms;
  int32_t hits;
};
/* search_type lies at 186 and one pad byte brings flds_num to 188. Both 16-bit counts have two pad
   bytes between them and the pointer that follows. */
struct ArcFolder {
  int32_t fid;
  char name[61], desc[121];
  uint8_t search_type;
  uint16_t flds_num;
  void* flds;
  uint16_t appl_grp_num;
  void* appl_grps;
  void* appl_flds;
  struct ArcIdFolder id_info;
  char upd_userid[129];
  ArcDateType upd_date;
  void* migr_srvr;
};
struct ArcConnectTcpIp {
  uint16_t port, net_port;
  uint32_t in_addr;
  int32_t family;
};
struct ArcConnectIpxSpx {
  uint16_t port, net_port;
  int16_t family;
  uint8_t netnum[4], nodenum[6];
};
/* 16 bytes long because of ipxspx and aligned to 4 because of tcpip. tcpip uses 12 bytes, so
   filling it leaves the last 4 untouched. */
union ArcConnectAddress {
  struct ArcConnectTcpIp tcpip;
  struct ArcConnectIpxSpx ipxspx;
};
struct ArcConnectNetwork {
  char hostname[255];
  char* dll_name;
  int active;
  void* pri_clnt;
  void* cancel_mutex;
  int init;
  union ArcConnectAddress u;
};
struct ArcConnectNetworkServer {
  uint16_t type;
  char* dll_name;
  void* pri_srvr;
  union ArcConnectAddress u;
};
/* clnt_id ends at 290 and two pad bytes follow; net starts at 324 and the whole takes 356 bytes. */
struct ArcConnectLocal {
  char* xq_name;
  char clnt_id[286];
  uint32_t cnt, umask, uid, gid;
  void *pri_db, *pri_sm, *pri_sm2;
  char* xq_cfg;
  struct ArcConnectNetworkServer net;
  void* local_msg_hndlr;
};
/* The union starts at 524 and is as long as local, 356 bytes. net takes 292, so a network record
   leaves at least the last 64 bytes with the fill. */
struct ArcConnectInfo {
  char dll_name_buf[512];
  uint32_t flags1, flags2;
  uint16_t type;
  union {
    struct ArcConnectLocal local;
    struct ArcConnectNetwork net;
  } u;
};
struct ArcOSInfo {
  int32_t os;
  uint32_t cp;
};
struct ArcMsgInfo {
  char userid[129], acct_info[61];
  int32_t log_id;
};
/* con_info, msg_info and user are embedded by value, so a change to one of their layouts moves the
   members after it here. The lists and control blocks are bare 4-byte pointers. */
struct ArcServer {
  char name[255], instance_name[255];
  struct ArcConnectInfo con_info;
  uint32_t clnt_flags;
  struct ArcOSInfo os_clnt, os_srvr;
  struct ArcMsgInfo msg_info;
  void* msg_hndlr;
  void* system;
  void* sec_id;
  void *lib_srvr, *cur_srvr, *pri_cb, *msg_func, *pri_msg_cb;
  char failed_srvr_name[255], srvr_msg[1025];
  uint32_t support;
  uint8_t srvr_id[64];
  void* iconv_startup_hndl;
  void* migr_srvr;
  struct ArcUser user;
  void* grp_list;
  void* prt_list;
};
struct ArcMigrServer {
  int upd_passwd, xqtorvv2;
  struct ArcServer srvr;
  void* next;
};
/* 8 bytes long for b and d, aligned to 4 on i386. n uses 2 of them, i and str use 4. */
union ArcField {
  int16_t n;
  int32_t i;
  int64_t b;
  double d;
  char* str;
};
struct ArcFieldDateInfo {
  char def_fmt[61], dspl_fmt[61];
  uint8_t def;
  int32_t def_i;
};
/* The three names share one type and one place, so what is written through date reads the same
   through the other two. */
union ArcFieldQualInfo {
  struct ArcFieldDateInfo date, datetime, time;
};
struct ArcFieldTypeInfoInt {
  int32_t min, max;
  union ArcFieldQualInfo qual;
};
struct ArcFieldTypeInfoBigInt {
  int64_t min, max;
  union ArcFieldQualInfo qual;
};
/* The members end at 18 and the size is rounded up to 20, which leaves two pad bytes at the end. */
struct ArcFieldTypeInfoDecimal {
  double min, max;
  uint16_t right;
};
struct ArcFieldTypeInfoString {
  uint8_t wild;
};
/* The largest member, b, sets the length: 16 bytes of limits and 128 of qual make 144, whichever
   member is filled. */
union ArcFieldTypeInfo {
  struct ArcFieldTypeInfoInt i, n;
  struct ArcFieldTypeInfoBigInt b;
  struct ArcFieldTypeInfoDecimal d;
  struct ArcFieldTypeInfoString str;
};
struct ArcFieldIdInfo {
  union ArcFieldTypeInfo info;
  uint16_t query_order, dspl_order, sort_order;
  uint8_t sort_type;
  uint16_t mask, ops, def_op;
  union ArcField def_value[2];
};
struct ArcFieldInfo {
  char name[61], desc[121];
  uint8_t type, qual;
  uint16_t map_type;
  struct ArcFieldIdInfo id_info;
};
struct ArcIdApplGroup {
  int32_t id;
  uint16_t id_perms, doc_perms, annot_perms;
  char* q_restrict;
};
struct ArcApplGroup {
  int32_t agid;
  char name[61], desc[121], agid_name[9];
  uint16_t type;
  uint8_t db_seg;
  uint32_t seg_rows;
  uint8_t ann_type;
  int32_t sid;
  uint8_t exp_type;
  uint32_t exp_date;
  int32_t mgrt_date, reimport_exp_date, sm_cache_exp_doc, sm_cache_mgrt;
  uint32_t log, obj_size;
  int32_t partial;
  uint16_t flds_num;
  void* flds;
  uint16_t appl_num;
  void* appls;
  struct ArcIdApplGroup id_info;
  char upd_userid[129];
  ArcDateType upd_date, last_doc_date;
  char migr_srvr_str[255];
  void* migr_srvr;
};
/* Aligned to 2, with single pad bytes at 1 and 5 that bring the 16-bit lengths to 2 and 6; 8 bytes
   in all. */
struct ArcFieldTypeFixedInfoString {
  uint8_t type;
  uint16_t len;
  uint8_t s_case;
  uint16_t dspl_len;
};
union ArcFieldTypeFixedInfo {
  struct ArcFieldTypeFixedInfoString str;
};
/* qual ends at 21, and the 2-byte alignment of info puts it at 22, not at 24. */
struct ArcFieldFixedInfo {
  char db_name[19];
  uint8_t type, qual;
  union ArcFieldTypeFixedInfo info;
  uint16_t mask, alias_num;
  union ArcField* internal;
  union ArcField* external;
  char q_leading[9], q_strip[9], q_trailing[9];
};
struct ArcIdAppl {
  int32_t id;
  char* view;
};
struct ArcAppl {
  int32_t aid;
  char name[61], desc[121];
  union ArcField alias;
  uint8_t doc_type;
  char doc_comp_type, res_comp_type;
  uint8_t idx_type;
  uint32_t comp_obj_size;
  int32_t pid;
  char *fixed_view, *indexer, *preprocessor;
  struct ArcIdAppl id_info;
  char upd_userid[129];
  ArcDateType upd_date;
};
/* table_name ends at 23, so one pad byte precedes the eight dates at 24 to 88; the six counters
   bring the size to 112. */
struct ArcSegment {
  int32_t agid;
  char table_name[19];
  ArcDateType start_date, stop_date, post_date, closed_date, reimported_date, last_update,
      last_backup, last_stats;
  uint32_t mask, ins_rows, upd_rows, del_rows, mod_rows, max_rows;
};

struct ArcDocHandle {
  char name[12];
  uint32_t off, len, comp_off, comp_len;
  uint8_t annot;
  char comp_type;
  int32_t rid;
  int16_t pri_nid, sec_nid;
  char* extra_info;
};
struct ArcResHandle {
  int32_t rid, agid;
  int16_t pri_nid, sec_nid;
  char comp_type;
  ArcDateType add_date;
  void* migr_srvr;
};
/* time_stamp lies at 140, which is a multiple of 4 but not of 8, so this record too depends on the
   i386 alignment. */
struct ArcAnn {
  int32_t id;
  char userid[129];
  uint32_t type;
  ArcDateType time_stamp;
  uint32_t page;
  int32_t x_off, y_off;
  uint8_t reserved[32];
  char* text_buf;
  uint32_t image_buf_size;
  char* image_buf;
  char table_name[19];
  ArcDateType doc_exp_date;
};
struct CsvNote {
  uint8_t Type, Public, OkToCopy, Deleted;
  int32_t PageNumber, OffsetX, OffsetY;
  uint8_t Color;
  int32_t NoteNumber, UserOrGroupId;
  char UserID[129], DateTime[101];
  char *pGroupName, *pText, *pData;
  int32_t DataLen;
  void *pUserData, *Reserved;
};
/* Desc ends at 37 and the size is 40; the three pad bytes at the end are part of the image, since
   sizeof counts them. */
struct CsvLDField {
  uint8_t MapsToCrit;
  int32_t CritNum, StartCol, EndCol;
  char Desc[21];
};
struct CsvLogView {
  char Name[31];
  uint8_t Public;
  int32_t Zoom, CopyGroup, Contrast, Brightness;
  char Grayscale, BackgroundColor, HeadingColor, SelectedAreaColor, ImageColor, ImageIntensity,
      TextFidelity, Overstrike;
  uint8_t LockHeaderRows;
  int32_t NumLockedFields, NumLDFieldDisplayOrders, LDFieldDisplayOrders[30];
};
/* LogView is embedded by value with its 188 bytes, while pLDFields is only a pointer, so the
   CsvLDField entries are not part of this image. */
struct CsvDoc {
  uint8_t RequiresResGrp;
  void* pResGrp;
  uint8_t Type, ViewerType;
  int32_t NumSegments, NumPagesInSegment, NumPagesInLastSegment;
  char Rotation, PrMode, PrintOptions[101];
  float PaperWidth, PaperLength;
  char RecordFormat;
  int32_t RecordLen;
  char RecordDelimiter[17], CarriageControl;
  uint8_t TrcPresent;
  int32_t Codepage, PageBreakLinecount, AfpToLineCharsPerInch, AfpToLineLinesPerInch;
  char DefPagesToPrint;
  int32_t NumPageHeaderRows, NumFieldHeaderRows, HeaderValidationRow, HeaderValidationCol;
  char HeaderValidationValue[9];
  int32_t NumLDFields;
  struct CsvLDField* pLDFields;
  uint8_t DoInitialFindIfAutoview, PageIdentifiersAreValid;
  struct CsvLogView LogView;
  char *pLogViewClassName, *pFixedViewBufferForAscii;
  void *pUserData, *Reserved;
};

#include "ref_fill.h"

/* Shared by main, which opens and closes it, and put, which writes to it; it must be open before
   the first EMIT. */
static FILE* out;

/* Both copies must be size bytes long. The shifts make the length little-endian on any host: 1604
   is 0x0644 and is written as 44 06 00 00. */
static void put(const void* ff, const void* zero, uint32_t size) {
  unsigned char le[4] = {(unsigned char)size, (unsigned char)(size >> 8),
                         (unsigned char)(size >> 16), (unsigned char)(size >> 24)};
  fwrite(le, 1, 4, out);
  fwrite(ff, 1, size, out);
  fwrite(zero, 1, size, out);
}

/* Expands call twice, with r pointing first to a and then to b, so call must use the name r and
   store the same values both times; a difference would be taken for padding. In ArcSecId, bytes 10
   and 11 are FF FF in a and 00 00 in b, which marks them as pad. The do-while makes the macro one
   statement, as the unbraced loop in main needs. */
#define EMIT(type, call)             \
  do {                               \
    struct type a, b;                \
    struct type* r = &a;             \
    memset(&a, 0xFF, sizeof a);      \
    memset(&b, 0x00, sizeof b);      \
    call;                            \
    r = &b;                          \
    call;                            \
    put(&a, &b, (uint32_t)sizeof a); \
  } while (0)

/* The output holds sizes but no record names, so a reader can tell the records apart only by their
   order here; adding or moving an EMIT means changing the reader as well. A wrong argument count
   or a file that cannot be opened ends with status 2. */
int main(int argc, char** argv) {
  /* Built from single characters, so there is no terminator and sizeof gives 4, the number of
     ArcFieldInfo records written. */
  const char types[] = {'B', 'I', 'D', 'S'};
  unsigned i;
  if (argc != 2 || (out = fopen(argv[1], "wb")) == NULL) return 2;
  EMIT(ArcUser, ref_fill_user(r));
  EMIT(ArcSecId, ref_fill_secid(r));
  EMIT(ArcSystem, ref_fill_system(r));
  EMIT(ArcDateInfo, ref_fill_dateinfo(r));
  EMIT(ArcGroup, ref_fill_group(r));
  EMIT(ArcPrinter, ref_fill_printer(r));
  EMIT(ArcFolder, ref_fill_folder(r));
  /* The two ArcServer records have the same size and differ in the connection: network first, then
     local. */
  EMIT(ArcServer, ref_fill_server(r, 0));
  EMIT(ArcServer, ref_fill_server(r, 1));
  EMIT(ArcMigrServer, ref_fill_migr(r));
  for (i = 0; i < sizeof types; ++i) EMIT(ArcFieldInfo, ref_fill_fieldinfo(r, types[i]));
  EMIT(ArcApplGroup, ref_fill_applgroup(r));
  EMIT(ArcFieldFixedInfo, ref_fill_fixed(r));
  EMIT(ArcAppl, ref_fill_appl(r));
  EMIT(ArcSegment, ref_fill_segment(r));
  EMIT(CsvDoc, ref_fill_doc(r));
  EMIT(CsvLDField, ref_fill_ldfield(r));
  EMIT(ArcDocHandle, ref_fill_dochandle(r));
  EMIT(ArcResHandle, ref_fill_reshandle(r));
  EMIT(CsvNote, ref_fill_note(r));
  EMIT(ArcAnn, ref_fill_ann(r));
  /* fclose writes out what is still buffered, so a failure at that point is reported as status 1. */
  return fclose(out) == 0 ? 0 : 1;
}
