// The codec and size of every record kind the request table names.
#include <array>
#include <cassert>
#include <cstdlib>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcrecs_rd.h"
#include "arcxdr.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

// Maps a record kind to the function that codes it and to the size of its record, for callers that
// hold just a Rec value. Info builds such a pair at compile time from a codec, and kKinds lists
// the pairs in the order of Rec. RecordOf can therefore use the Rec value as an index, and the
// static assertions stop the build when table and enumeration drift apart.
template <auto Codec>
constexpr RecInfo Info() {
  using T = typename vek::xdr::CodecRecord<decltype(Codec)>::type;
  // The record type is taken from the codec's own signature, so the size cannot disagree with the
  // record that codec works on.
  return {&vek::xdr::Proc<Codec>, static_cast<uint32_t>(sizeof(T))};
}

struct Kind {
  // Not needed for the lookup; it lets InOrder compare each row with its position.
  Rec rec;
  RecInfo info;
};

// In the order of Rec; checked below.
constexpr Kind kKinds[] = {
    {Rec::kNone, {nullptr, 0}},
    {Rec::kByte, Info<ArcXDR_ArcByte>()},
    {Rec::kUser, Info<ArcXDR_ArcUser>()},
    {Rec::kGroup, Info<ArcXDR_ArcGroup>()},
    {Rec::kUsrGrpId, Info<ArcXDR_ArcUsrGrpId>()},
    {Rec::kPrinter, Info<ArcXDR_ArcPrinter>()},
    {Rec::kPrinterOptions, Info<ArcXDR_ArcPrinterOptions>()},
    {Rec::kSystem, Info<ArcXDR_ArcSystem>()},
    {Rec::kSecId, Info<ArcXDR_ArcSecId>()},
    {Rec::kMsgInfo, Info<ArcXDR_ArcMsgInfo>()},
    {Rec::kOSInfo, Info<ArcXDR_ArcOSInfo>()},
    {Rec::kServerVersion, Info<ArcXDR_ArcServerVersion>()},
    {Rec::kFolder, Info<ArcXDR_ArcFolder>()},
    {Rec::kFolderPartial, Info<ArcXDR_ArcFolderPartial>()},
    {Rec::kIdFolder, Info<ArcXDR_ArcIdFolder>()},
    {Rec::kFolAgFld, Info<ArcXDR_ArcFolAgFld>()},
    {Rec::kApplGroup, Info<ArcXDR_ArcApplGroup>()},
    {Rec::kApplGroupList, Info<ArcXDR_ArcApplGroupList>()},
    {Rec::kIdApplGroup, Info<ArcXDR_ArcIdApplGroup>()},
    {Rec::kAppl, Info<ArcXDR_ArcAppl>()},
    {Rec::kIdAppl, Info<ArcXDR_ArcIdAppl>()},
    {Rec::kStorageNode, Info<ArcXDR_ArcStorageNode>()},
    {Rec::kStorageSet, Info<ArcXDR_ArcStorageSet>()},
    {Rec::kDoc, Info<ArcXDR_ArcDoc>()},
    {Rec::kDocList, Info<ArcXDR_ArcDocList>()},
    {Rec::kDocArray, Info<ArcXDR_ArcDocArray>()},
    {Rec::kDocHandle, Info<ArcXDR_ArcDocHandle>()},
    {Rec::kResHandle, Info<ArcXDR_ArcResHandle>()},
    {Rec::kSegment, Info<ArcXDR_ArcSegment>()},
    {Rec::kDBSeg, Info<ArcXDR_ArcDBSeg>()},
    {Rec::kTextSearch, Info<ArcXDR_ArcTextSearch>()},
    {Rec::kAnnSearch, Info<ArcXDR_ArcAnnSearch>()},
    {Rec::kAnn, Info<ArcXDR_ArcAnn>()},
    {Rec::kNamedQuery, Info<ArcXDR_ArcNamedQuery>()},
    {Rec::kLoad, Info<ArcXDR_ArcLoad>()},
    {Rec::kMsgField, Info<ArcXDR_ArcMsgField>()},
    {Rec::kRDBanner, Info<ArcXDR_ArcRDBanner>()},
    {Rec::kRDReport, Info<ArcXDR_ArcRDReport>()},
    {Rec::kRDSchedule, Info<ArcXDR_ArcRDSchedule>()},
    {Rec::kRDSystemOptions, Info<ArcXDR_ArcRDSystemOptions>()},
    {Rec::kRDBundle, Info<ArcXDR_ArcRDBundle>()},
    {Rec::kRDDist, Info<ArcXDR_ArcRDDist>()},
    {Rec::kRDLoadInfo, Info<ArcXDR_ArcRDLoadInfo>()},
    {Rec::kRDSchedInfo, Info<ArcXDR_ArcRDSchedInfo>()},
    {Rec::kRDRecipInfo, Info<ArcXDR_ArcRDRecipInfo>()},
};
// Catches rows missing at the end, which InOrder cannot see because it walks just the rows that
// exist.
static_assert(std::size(kKinds) == static_cast<size_t>(Rec::kCount));

constexpr bool InOrder() {
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    // Row i must carry the Rec of value i; two swapped rows would otherwise pair a kind with
    // another record's codec and size.
    if (kKinds[i].rec != static_cast<Rec>(i)) return false;
  }
  return true;
}
static_assert(InOrder(), "record kinds out of order");

}  // namespace

// The reference is to a constant table, so it stays valid for the whole run and nobody frees it.
const RecInfo& RecordOf(Rec rec) {
  const auto i = static_cast<size_t>(rec);
  // Only the request table's own steps name record kinds, and each names a real one.
  assert(rec != Rec::kNone && i < std::size(kKinds));
  // Where assertions are compiled out, an index past the table falls back to row 0, whose codec is
  // null and whose size is 0, and not to memory beyond the array.
  return kKinds[i < std::size(kKinds) ? i : 0].info;
}

}  // namespace vek::protocol
