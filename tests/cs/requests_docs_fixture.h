// The document requests' tests share a local archive in memory: an application group of
// invoices with two segment tables, the rows a query hands out, and the archive's System Log
// group, which stores the audit rows the requests write.
#ifndef VEK_TESTS_CS_REQUESTS_DOCS_FIXTURE_H_
#define VEK_TESTS_CS_REQUESTS_DOCS_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "sadb_rows.h"

namespace docstest {

inline constexpr ArcAgid kSystemLogAgid = 1;
inline constexpr ArcAgid kAgid = 7;

// Invoices: a name (text, logged in audit rows), a number and the segment date.
struct Invoices {
  Invoices() {
    std::strcpy(flds[0].db_name, "name");
    flds[0].type = 'S';
    flds[0].info.str.len = 20;
    flds[0].mask = 0x20 | 0x1;
    std::strcpy(flds[1].db_name, "num");
    flds[1].type = 'I';
    flds[1].mask = 0x20;
    std::strcpy(flds[2].db_name, "rdate");
    flds[2].type = 'I';
    flds[2].qual = 'D';
    flds[2].mask = 0x4 | 0x1;
    g.agid = kAgid;
    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    g.db_seg = 'M';
    g.ann_type = 'N';
    g.exp_type = 'D';
    g.sm_cache_mgrt = -1;
    g.id_info.doc_perms = 0xF;
    g.flds_num = 3;
    g.flds = flds;
    std::strcpy(appl.name, "Text");
    appl.doc_type = 'A';
    g.appl_num = 1;
    g.appls = &appl;
  }
  Invoices(const Invoices&) = delete;
  Invoices& operator=(const Invoices&) = delete;
  ArcApplGroup g{};
  ArcFieldFixedInfo flds[3]{};
  ArcAppl appl{};
};

inline ArcSegment Segment(const char* table, ArcSegMask mask, ArcAgid agid = kAgid) {
  ArcSegment s{};
  s.agid = agid;
  std::strcpy(s.table_name, table);
  s.mask = mask;
  s.start_date = 1;
  s.stop_date = 100;
  return s;
}

inline vek::sadb::testing::DocRow Row(const std::string& table, const std::string& name,
                                      int32_t num, const char* object = "1FAA1") {
  vek::sadb::testing::DocRow r{};
  r.table = table;
  std::strcpy(r.handle.name, object);
  r.handle.annot = 'U';
  r.values.resize(3);
  r.values[1].i = num;
  r.values[2].i = 20;
  r.texts = {name, "", ""};
  return r;
}

// The System Log group as the archive keeps it: eight fields, its text application first,
// and a default permission entry.
inline void AddSystemLog(vek::sadb::testing::Organisation& org, ArcApplGroupLog log = 0) {
  vek::sadb::testing::GroupRow row{};
  row.group.agid = kSystemLogAgid;
  std::strcpy(row.group.name, "System Log");
  std::strcpy(row.group.agid_name, "SL");
  row.group.db_seg = 'M';
  row.group.ann_type = 'N';
  row.group.log = log;
  const struct {
    const char* name;
    ArcFieldType type;
  } fields[] = {{"time", 'I'},    {"userid", 'S'}, {"sev", 'S'},   {"msgnum", 'N'},
                {"msgtext", 'S'}, {"kind", 'S'},   {"logid", 'I'}, {"acct", 'S'}};
  for (const auto& f : fields) {
    vek::sadb::testing::FieldRow fr{};
    std::strcpy(fr.field.db_name, f.name);
    fr.field.type = f.type;
    fr.field.info.str.len = 254;
    row.fields.push_back(fr);
  }
  row.fields[0].field.mask = 0x4 | 0x1;
  row.fields[0].field.qual = 'Z';
  org.groups.push_back(row);
  vek::sadb::testing::GroupIdRow id{};
  id.agid = kSystemLogAgid;
  id.entry.id_perms = 0x7;
  id.entry.doc_perms = 0xF;
  org.group_ids.push_back(id);
  vek::sadb::testing::ApplRow appl{};
  appl.agid = kSystemLogAgid;
  appl.appl.aid = 1;
  std::strcpy(appl.appl.name, "Text");
  appl.appl.doc_type = 'L';
  appl.appl.doc_comp_type = 'O';
  org.appls.push_back(appl);
}

// The rows the System Log group was loaded with.
inline uint32_t SystemLogRows() {
  uint32_t n = 0;
  for (const auto& l : vek::sadb::testing::GetDocRows().loads) {
    if (l.table.rfind("SL", 0) == 0) n += l.rows;
  }
  return n;
}

// Rows a callback keeps, freed with the group at the end.
struct Kept {
  explicit Kept(ArcApplGroup* g) : g(g) {}
  ~Kept() {
    for (ArcDoc* d : docs) ArcCS_DocFree(g, d);
  }
  static int Keep(void* pri, ArcDoc* doc) {
    static_cast<Kept*>(pri)->docs.push_back(doc);
    return 0;
  }
  static int Look(void* pri, ArcDoc* doc) {
    static_cast<Kept*>(pri)->names.emplace_back(doc->flds[0].str != nullptr ? doc->flds[0].str
                                                                            : "");
    return 1;
  }
  ArcApplGroup* g;
  std::vector<ArcDoc*> docs;
  std::vector<std::string> names;
};

// The rows in memory and the organisation for one test: the invoices' two tables and the
// System Log group; cleared again after it.
class LocalDocs : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::Organisation org;
    org.segments = {Segment("INV1", 1), Segment("INV2", 1)};
    AddSystemLog(org);
    vek::sadb::testing::SetOrganisation(org);
    vek::sadb::testing::SetDocRows({});
  }
  void TearDown() override {
    vek::sadb::testing::SetDocRows({});
    vek::sadb::testing::SetOrganisation({});
    vek::sadb::testing::Clear();
  }
};

}  // namespace docstest

#endif  // VEK_TESTS_CS_REQUESTS_DOCS_FIXTURE_H_
