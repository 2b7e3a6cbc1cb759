// Codecs of typed field values and of the field descriptions of application groups and
// folders: what each type letter puts on the wire, limits and date formats, and the alias
// lists whose count travels twice.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"
#include "records_internal.h"
#include "records_repeat.h"

using vek::records::Text;
using vek::records::Travels;

namespace {

// Qualifiers for which integer limits are followed by a date part. This 'D' is a qualifier and has
// nothing to do with the type letter 'D', which is a double.
bool IsDateQual(ArcFieldTypeQual qual) {
  return qual == 'C' || qual == 'D' || qual == 'T' || qual == 'Z';
}

// Comes straight after the min and max of an integer type, so it must be called only when
// IsDateQual holds, on both sides alike.
[[nodiscard]] int DatePart(ArcXDR* xdrs, ArcFieldDateInfo* objp) {
  return Text(xdrs, objp->def_fmt) && Text(xdrs, objp->dspl_fmt) &&
         ArcXDR_ArcFieldDateDefault(xdrs, &objp->def) && ArcXDR_int(xdrs, &objp->def_i);
}

// Stands in for a codec call in branches that put nothing on the wire. Without it, a stream with
// an unset or wrong x_op would pass as a success there.
bool ValidOp(const ArcXDR* xdrs) {
  return xdrs->x_op == ARCXDR_OP_ENCODE || xdrs->x_op == ARCXDR_OP_DECODE ||
         xdrs->x_op == ARCXDR_OP_FREE;
}

// One alias value: a string of at most ARC_FIELD_STR_MAX bytes into a set buffer.
int AliasValue(ArcXDR* xdrs, ArcField* objp) { return ArcXDR_ArcField(xdrs, objp, 'S'); }

}  // namespace

// The letter chooses the member and the wire form but is not sent here, so the caller must know it
// beforehand, usually from a field description decoded earlier. Freeing needs the same letter as
// decoding, or a string would not be released. MinValueBytes in doc.cc counts the bytes of these
// forms; if it counted more than a value really takes, good rows at the end of a stream would be
// refused.
int ArcXDR_ArcField(ArcXDR* xdrs, ArcField* objp, ArcFieldType type) {
  switch (type) {
    case 'B':
      return ArcXDR_int64(xdrs, &objp->b);
    case 'D':
      return ArcXDR_double(xdrs, &objp->d);
    case 'I':
      return ArcXDR_long(xdrs, &objp->i);
    case 'N':
      return ArcXDR_short(xdrs, &objp->n);
    case 'S':
    case 'T':
      return ArcXDR_string(xdrs, &objp->str, ARC_FIELD_STR_MAX);
    default:
      // Criteria without a database value of their own carry nothing.
      return ValidOp(xdrs);
  }
}

int ArcXDR_ArcFieldTypeFixedInfo(ArcXDR* xdrs, ArcFieldTypeFixedInfo* objp, ArcFieldType type,
                                 ArcFieldTypeQual /*qual*/) {
  // Only 'S' has fixed details; 'T' has none, although its values are strings too. The len read
  // below later sizes row slots in doc.cc: a len of 10 gives a created row room for at most 2 * 10
  // + 1 = 21 bytes, terminator included.
  if (type != 'S') return ValidOp(xdrs);
  ArcFieldTypeFixedInfoString* s = &objp->str;
  if (!ArcXDR_ArcFieldStringType(xdrs, &s->type) || !ArcXDR_u_short(xdrs, &s->len) ||
      !ArcXDR_ArcFieldStringCase(xdrs, &s->s_case)) {
    return 0;
  }
  return !Travels(xdrs, ARCXDR_LEVEL_7100) || ArcXDR_u_short(xdrs, &s->dspl_len);
}

// The limits depend on both letters, and neither is sent here. Type 'I' with qualifier 'D' carries
// min, max, two formats and two defaults; with a qualifier outside the date set it stops after
// max.
int ArcXDR_ArcFieldTypeInfo(ArcXDR* xdrs, ArcFieldTypeInfo* objp, ArcFieldType type,
                            ArcFieldTypeQual qual) {
  switch (type) {
    case 'I':
    case 'N': {
      // Both letters share one layout, so the limits of an 'N' field travel as longs even though
      // its values travel as shorts.
      ArcFieldTypeInfoInt* v = type == 'I' ? &objp->i : &objp->n;
      if (!ArcXDR_long(xdrs, &v->min) || !ArcXDR_long(xdrs, &v->max)) return 0;
      return !IsDateQual(qual) || DatePart(xdrs, &v->qual.date);
    }
    case 'B':
      if (!ArcXDR_int64(xdrs, &objp->b.min) || !ArcXDR_int64(xdrs, &objp->b.max)) return 0;
      return !IsDateQual(qual) || DatePart(xdrs, &objp->b.qual.date);
    case 'D':
      return ArcXDR_double(xdrs, &objp->d.min) && ArcXDR_double(xdrs, &objp->d.max) &&
             ArcXDR_u_short(xdrs, &objp->d.right);
    case 'S':
      return ArcXDR_ArcFieldStringWild(xdrs, &objp->str.wild);
    default:
      return ValidOp(xdrs);
  }
}

int ArcXDR_ArcFieldFixedInfo(ArcXDR* xdrs, ArcFieldFixedInfo* objp) {
  // The type and qualifier must be read before info, whose layout they select. Likewise external
  // follows internal because its expected length is the alias_num just read: two aliases travel as
  // 2, two internal strings, 2 again, two external strings.
  return Text(xdrs, objp->db_name) && ArcXDR_ArcFieldType(xdrs, &objp->type) &&
         ArcXDR_ArcFieldTypeQual(xdrs, &objp->qual) &&
         ArcXDR_ArcFieldTypeFixedInfo(xdrs, &objp->info, objp->type, objp->qual) &&
         ArcXDR_ArcFldMask(xdrs, &objp->mask) &&
         vek::xdr::Array<AliasValue>(xdrs, &objp->internal, &objp->alias_num, ARC_MAX_ARRAY) &&
         vek::records::RepeatedCount<AliasValue>(xdrs, &objp->external, objp->alias_num) &&
         Text(xdrs, objp->q_leading) && Text(xdrs, objp->q_strip) && Text(xdrs, objp->q_trailing);
}

// Both default values use the field's own type letter, so for a letter without a value they add
// nothing to the wire. The caller passes the type and qualifier that it has already coded.
int ArcXDR_ArcFieldIdInfo(ArcXDR* xdrs, ArcFieldIdInfo* objp, ArcFieldType type,
                          ArcFieldTypeQual qual) {
  return ArcXDR_ArcFieldTypeInfo(xdrs, &objp->info, type, qual) &&
         ArcXDR_ArcIndex(xdrs, &objp->query_order) && ArcXDR_ArcIndex(xdrs, &objp->dspl_order) &&
         ArcXDR_ArcIndex(xdrs, &objp->sort_order) && ArcXDR_ArcSortType(xdrs, &objp->sort_type) &&
         ArcXDR_ArcFldIdMask(xdrs, &objp->mask) && ArcXDR_ArcOps(xdrs, &objp->ops) &&
         ArcXDR_ArcOps(xdrs, &objp->def_op) && ArcXDR_ArcField(xdrs, &objp->def_value[0], type) &&
         ArcXDR_ArcField(xdrs, &objp->def_value[1], type);
}

int ArcXDR_ArcFieldInfo(ArcXDR* xdrs, ArcFieldInfo* objp) {
  // Relies on && running left to right: in a decode, type and qual are filled in before they are
  // passed on to ArcXDR_ArcFieldIdInfo.
  return Text(xdrs, objp->name) && Text(xdrs, objp->desc) &&
         ArcXDR_ArcFieldType(xdrs, &objp->type) && ArcXDR_ArcFieldTypeQual(xdrs, &objp->qual) &&
         ArcXDR_ArcFieldMapType(xdrs, &objp->map_type) &&
         ArcXDR_ArcFieldIdInfo(xdrs, &objp->id_info, objp->type, objp->qual);
}
