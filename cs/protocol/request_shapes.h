// The table of request codes: for every code its name, the member of the request and
// response records it uses, the shape of its parameters and of its results as lists of
// steps over that member, and the older code it steps down to for servers without a level.
// The request and response codecs walk these lists; nothing else describes the wire form
// of a function, and the tests walk the same table.
//
// A step names a field by its offset in the member and says how it travels. The builders
// below check each field's type against its step at compile time, so a list cannot code a
// field as something it is not.
#ifndef VEK_CS_PROTOCOL_REQUEST_SHAPES_H_
#define VEK_CS_PROTOCOL_REQUEST_SHAPES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcrecs_rd.h"
#include "arcreq.h"
#include "arcxdr.h"

namespace vek::protocol {

// The records a step may carry, each with its codec (record_kinds.cc).
enum class Rec : uint8_t {
  kNone,
  kByte,
  kUser,
  kGroup,
  kUsrGrpId,
  kPrinter,
  kPrinterOptions,
  kSystem,
  kSecId,
  kMsgInfo,
  kOSInfo,
  kServerVersion,
  kFolder,
  kFolderPartial,
  kIdFolder,
  kFolAgFld,
  kApplGroup,
  kApplGroupList,
  kIdApplGroup,
  kAppl,
  kIdAppl,
  kStorageNode,
  kStorageSet,
  kDoc,  // a row, typed by the stream's group
  kDocList,
  kDocArray,
  kDocHandle,
  kResHandle,
  kSegment,
  kDBSeg,
  kTextSearch,
  kAnnSearch,
  kAnn,
  kNamedQuery,
  kLoad,
  kMsgField,
  kRDBanner,
  kRDReport,
  kRDSchedule,
  kRDSystemOptions,
  kRDBundle,
  kRDDist,
  kRDLoadInfo,
  kRDSchedInfo,
  kRDRecipInfo,
  kCount,
};

struct RecInfo {
  arcxdr_proc_t proc;
  uint32_t size;
};
// The codec and size of a record kind.
const RecInfo& RecordOf(Rec rec);

template <Rec R>
struct RecType;
#define VEK_PROTOCOL_REC(kind, T) \
  template <>                     \
  struct RecType<Rec::kind> {     \
    using type = T;               \
  }
VEK_PROTOCOL_REC(kByte, ArcByte);
VEK_PROTOCOL_REC(kUser, ArcUser);
VEK_PROTOCOL_REC(kGroup, ArcGroup);
VEK_PROTOCOL_REC(kUsrGrpId, ArcUsrGrpId);
VEK_PROTOCOL_REC(kPrinter, ArcPrinter);
VEK_PROTOCOL_REC(kPrinterOptions, ArcPrinterOptions);
VEK_PROTOCOL_REC(kSystem, ArcSystem);
VEK_PROTOCOL_REC(kSecId, ArcSecId);
VEK_PROTOCOL_REC(kMsgInfo, ArcMsgInfo);
VEK_PROTOCOL_REC(kOSInfo, ArcOSInfo);
VEK_PROTOCOL_REC(kServerVersion, ArcServerVersion);
VEK_PROTOCOL_REC(kFolder, ArcFolder);
VEK_PROTOCOL_REC(kFolderPartial, ArcFolder);
VEK_PROTOCOL_REC(kIdFolder, ArcIdFolder);
VEK_PROTOCOL_REC(kFolAgFld, ArcFolAgFld);
VEK_PROTOCOL_REC(kApplGroup, ArcApplGroup);
VEK_PROTOCOL_REC(kApplGroupList, ArcApplGroupList);
VEK_PROTOCOL_REC(kIdApplGroup, ArcIdApplGroup);
VEK_PROTOCOL_REC(kAppl, ArcAppl);
VEK_PROTOCOL_REC(kIdAppl, ArcIdAppl);
VEK_PROTOCOL_REC(kStorageNode, ArcStorageNode);
VEK_PROTOCOL_REC(kStorageSet, ArcStorageSet);
VEK_PROTOCOL_REC(kDoc, ArcDoc);
VEK_PROTOCOL_REC(kDocList, ArcDocList);
VEK_PROTOCOL_REC(kDocArray, ArcDocArray);
VEK_PROTOCOL_REC(kDocHandle, ArcDocHandle);
VEK_PROTOCOL_REC(kResHandle, ArcResHandle);
VEK_PROTOCOL_REC(kSegment, ArcSegment);
VEK_PROTOCOL_REC(kDBSeg, ArcDBSeg);
VEK_PROTOCOL_REC(kTextSearch, ArcTextSearch);
VEK_PROTOCOL_REC(kAnnSearch, ArcAnnSearch);
VEK_PROTOCOL_REC(kAnn, ArcAnn);
VEK_PROTOCOL_REC(kNamedQuery, ArcNamedQuery);
VEK_PROTOCOL_REC(kLoad, ArcLoad);
VEK_PROTOCOL_REC(kMsgField, ArcMsgField);
VEK_PROTOCOL_REC(kRDBanner, ArcRDBanner);
VEK_PROTOCOL_REC(kRDReport, ArcRDReport);
VEK_PROTOCOL_REC(kRDSchedule, ArcRDSchedule);
VEK_PROTOCOL_REC(kRDSystemOptions, ArcRDSystemOptions);
VEK_PROTOCOL_REC(kRDBundle, ArcRDBundle);
VEK_PROTOCOL_REC(kRDDist, ArcRDDist);
VEK_PROTOCOL_REC(kRDLoadInfo, ArcRDLoadInfo);
VEK_PROTOCOL_REC(kRDSchedInfo, ArcRDSchedInfo);
VEK_PROTOCOL_REC(kRDRecipInfo, ArcRDRecipInfo);
#undef VEK_PROTOCOL_REC

enum class Op : uint8_t {
  kWord,         // 32-bit integer or enumeration: one word
  kShort,        // 16-bit signed: one word, sign-extended
  kByte,         // one byte in the first byte of a word
  kSMMask,       // storage-manager mask byte as a whole word
  kDate,         // ArcDateType, by the date level
  kString,       // char*: a string
  kText,         // char[size]: text with maximum size
  kCredential,   // char[129]: text under the ones'-complement scheme, 129 at 7100 else 21
  kOpaque,       // uint8_t[size]: raw bytes
  kData,         // char* at off, uint32_t length at off2: a data block
  kOptional,     // record pointer: presence word, then the record
  kEmbedded,     // record held by value, always present
  kArray,        // record pointer at off, 16-bit count at off2 (maximum 65535)
  kGroup,        // the rows' application group: optional; freed after the rows
  kStreamGroup,  // the rows' application group, set by the caller; never travels
  kNewGroup,     // flag word at off2, then when it is non-zero the rows' group at off
  kLevel,        // sub when the level bit `size` is spoken, else alt
  kForm,         // selector word at off; union of `size` bytes at off2: alt for 0, sub else
  kSub,          // sub over the record embedded at off
};

struct Step {
  Op op;
  Rec rec = Rec::kNone;
  uint32_t off = 0;
  uint32_t off2 = 0;
  uint32_t size = 0;
  std::span<const Step> sub{};
  std::span<const Step> alt{};
};

// One request code. `member` is the lowest code of the records' member it uses: codes
// with the same member share the parameter and result records.
struct Entry {
  ArcXPortFunc code;
  const char* name;
  const char* member_name;
  ArcXPortFunc member;
  std::span<const Step> request;
  std::span<const Step> response;
  bool reserved = false;
  // Stepping down: `older` is sent instead when the connection flag word `flags_word` (1
  // or 2) lacks `flag`; with `needs_no_doc_array` only for a request without a document
  // array. older < 0: the code never changes.
  int32_t older = -1;
  int flags_word = 0;
  uint32_t flag = 0;
  bool needs_no_doc_array = false;
};

// The entry `e` stepping down to `older` for a server whose flag word `flags_word` lacks
// `flag` (and, with `needs_no_doc_array`, only for a request without a document array).
constexpr Entry StepsDown(Entry e, ArcXPortFunc older, int flags_word, uint32_t flag,
                          bool needs_no_doc_array = false) {
  e.older = older;
  e.flags_word = flags_word;
  e.flag = flag;
  e.needs_no_doc_array = needs_no_doc_array;
  return e;
}

// No parameters, or no results.
inline constexpr std::span<const Step> kNothing{};

// The families of the table, each in a file of its own (table_*.cc).
std::span<const Entry> SessionEntries();   // logon, users, groups, permission ids
std::span<const Entry> FolderEntries();    // folders, application groups, applications
std::span<const Entry> StorageEntries();   // storage nodes and sets, printers, system
std::span<const Entry> DocumentEntries();  // documents, resources, annotations, storage manager
std::span<const Entry> RDEntries();        // report distribution

// Every code from 0 to XPORT_LAST, indexed by code.
std::span<const Entry> Table();
// The entry of `func`; null for a reserved or unknown code.
const Entry* Lookup(int32_t func);

// ---- Step builders -------------------------------------------------------------------------

template <typename F>
constexpr Step WordStep(size_t off) {
  static_assert(sizeof(F) == 4 && (std::is_integral_v<F> || std::is_enum_v<F>));
  return {Op::kWord, Rec::kNone, static_cast<uint32_t>(off)};
}
template <typename F>
constexpr Step ShortStep(size_t off) {
  static_assert(std::is_same_v<F, int16_t>);
  return {Op::kShort, Rec::kNone, static_cast<uint32_t>(off)};
}
template <typename F>
constexpr Step ByteStep(size_t off) {
  static_assert(sizeof(F) == 1 && std::is_integral_v<F>);
  return {Op::kByte, Rec::kNone, static_cast<uint32_t>(off)};
}
template <typename F>
constexpr Step SMMaskStep(size_t off) {
  static_assert(std::is_same_v<F, ArcSMMask>);
  return {Op::kSMMask, Rec::kNone, static_cast<uint32_t>(off)};
}
template <typename F>
constexpr Step DateStep(size_t off) {
  static_assert(std::is_same_v<F, ArcDateType>);
  return {Op::kDate, Rec::kNone, static_cast<uint32_t>(off)};
}
template <typename F>
constexpr Step StringStep(size_t off) {
  static_assert(std::is_same_v<F, char*>);
  return {Op::kString, Rec::kNone, static_cast<uint32_t>(off)};
}
template <typename F>
constexpr Step TextStep(size_t off) {
  static_assert(std::is_array_v<F> && std::is_same_v<std::remove_extent_t<F>, char>);
  return {Op::kText, Rec::kNone, static_cast<uint32_t>(off), 0,
          static_cast<uint32_t>(std::extent_v<F>)};
}
template <typename F>
constexpr Step CredentialStep(size_t off) {
  static_assert(std::is_same_v<F, char[129]>);
  return {Op::kCredential, Rec::kNone, static_cast<uint32_t>(off), 0, 129};
}
template <typename F>
constexpr Step OpaqueStep(size_t off) {
  static_assert(std::is_array_v<F> && std::is_same_v<std::remove_extent_t<F>, uint8_t>);
  return {Op::kOpaque, Rec::kNone, static_cast<uint32_t>(off), 0,
          static_cast<uint32_t>(std::extent_v<F>)};
}
template <typename B, typename L>
constexpr Step DataStep(size_t off, size_t len_off) {
  static_assert(std::is_same_v<B, char*> && std::is_same_v<L, uint32_t>);
  return {Op::kData, Rec::kNone, static_cast<uint32_t>(off), static_cast<uint32_t>(len_off)};
}
template <Rec R, typename F>
constexpr Step OptionalStep(size_t off) {
  static_assert(std::is_same_v<F, typename RecType<R>::type*>);
  return {Op::kOptional, R, static_cast<uint32_t>(off)};
}
template <Rec R, typename F>
constexpr Step EmbeddedStep(size_t off) {
  static_assert(std::is_same_v<F, typename RecType<R>::type>);
  return {Op::kEmbedded, R, static_cast<uint32_t>(off)};
}
template <Rec R, typename F, typename C>
constexpr Step ArrayStep(size_t off, size_t count_off) {
  static_assert(std::is_same_v<F, typename RecType<R>::type*> && std::is_same_v<C, uint16_t>);
  return {Op::kArray, R, static_cast<uint32_t>(off), static_cast<uint32_t>(count_off)};
}
template <typename F>
constexpr Step GroupStep(Op op, size_t off) {
  static_assert(std::is_same_v<F, ArcApplGroup*>);
  return {op, Rec::kApplGroup, static_cast<uint32_t>(off)};
}
template <typename F, typename G>
constexpr Step NewGroupStep(size_t flag_off, size_t off) {
  static_assert(std::is_same_v<F, int32_t> && std::is_same_v<G, ArcApplGroup*>);
  return {Op::kNewGroup, Rec::kApplGroup, static_cast<uint32_t>(off),
          static_cast<uint32_t>(flag_off)};
}
template <typename S, typename U>
constexpr Step FormStep(size_t sel_off, size_t u_off, std::span<const Step> zero,
                        std::span<const Step> nonzero) {
  static_assert(std::is_same_v<S, int32_t> && std::is_union_v<U>);
  return {Op::kForm,
          Rec::kNone,
          static_cast<uint32_t>(sel_off),
          static_cast<uint32_t>(u_off),
          static_cast<uint32_t>(sizeof(U)),
          nonzero,
          zero};
}
template <typename F>
constexpr Step SubStep(size_t off, std::span<const Step> sub) {
  static_assert(std::is_class_v<F>);
  return {Op::kSub, Rec::kNone, static_cast<uint32_t>(off), 0, 0, sub};
}
constexpr Step At(uint32_t level, std::span<const Step> sub, std::span<const Step> alt = {}) {
  return {Op::kLevel, Rec::kNone, 0, 0, level, sub, alt};
}

}  // namespace vek::protocol

// Field builders over the member record S.
#define VEK_FIELD_T(S, m) std::remove_reference_t<decltype(std::declval<S&>().m)>
#define VEK_W(S, m) ::vek::protocol::WordStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_SHORT(S, m) ::vek::protocol::ShortStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_BYTE(S, m) ::vek::protocol::ByteStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_SMMASK(S, m) ::vek::protocol::SMMaskStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_DATE(S, m) ::vek::protocol::DateStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_STR(S, m) ::vek::protocol::StringStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_TEXT(S, m) ::vek::protocol::TextStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_CRED(S, m) ::vek::protocol::CredentialStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_OPAQUE(S, m) ::vek::protocol::OpaqueStep<VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_DATA(S, buf, len)                                                           \
  ::vek::protocol::DataStep<VEK_FIELD_T(S, buf), VEK_FIELD_T(S, len)>(offsetof(S, buf), \
                                                                      offsetof(S, len))
#define VEK_OPT(S, m, R) \
  ::vek::protocol::OptionalStep<::vek::protocol::Rec::R, VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_EMB(S, m, R) \
  ::vek::protocol::EmbeddedStep<::vek::protocol::Rec::R, VEK_FIELD_T(S, m)>(offsetof(S, m))
#define VEK_ARR(S, m, count, R)                                                                  \
  ::vek::protocol::ArrayStep<::vek::protocol::Rec::R, VEK_FIELD_T(S, m), VEK_FIELD_T(S, count)>( \
      offsetof(S, m), offsetof(S, count))
#define VEK_AG(S, m) \
  ::vek::protocol::GroupStep<VEK_FIELD_T(S, m)>(::vek::protocol::Op::kGroup, offsetof(S, m))
#define VEK_STREAM_AG(S, m) \
  ::vek::protocol::GroupStep<VEK_FIELD_T(S, m)>(::vek::protocol::Op::kStreamGroup, offsetof(S, m))
#define VEK_NEW_AG(S, flag, m)                                                              \
  ::vek::protocol::NewGroupStep<VEK_FIELD_T(S, flag), VEK_FIELD_T(S, m)>(offsetof(S, flag), \
                                                                         offsetof(S, m))
#define VEK_FORM(S, sel, u, zero, nonzero)                                            \
  ::vek::protocol::FormStep<VEK_FIELD_T(S, sel), VEK_FIELD_T(S, u)>(offsetof(S, sel), \
                                                                    offsetof(S, u), zero, nonzero)
// An entry whose member is its own, and one sharing the member of `member_code`.
#define VEK_CODE(code, member, req, resp) \
  ::vek::protocol::Entry { code, #code, #member, code, req, resp }
#define VEK_SHARED(code, member, member_code, req, resp) \
  ::vek::protocol::Entry { code, #code, #member, member_code, req, resp }
#define VEK_SUB(S, m, sub) ::vek::protocol::SubStep<VEK_FIELD_T(S, m)>(offsetof(S, m), sub)

#endif  // VEK_CS_PROTOCOL_REQUEST_SHAPES_H_
