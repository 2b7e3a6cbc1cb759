// bench_search_server: the client-services tests' scripted archive on 127.0.0.1, serving
// every connection on a thread of its own, as the parallel server behind the Java search
// benchmark: logon, version and logoff, a folder list of one folder "Statements" (fields
// Account and Period over group "Statements"), its definition, and to every document query
// the same 20 rows. Prints "listening 127.0.0.1:PORT" and serves until standard input ends.
// The serving program runs local-archive requests one at a time; this server answers from
// memory, so the figure measured against it is the client side's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "com_fixture.h"

namespace {

constexpr int kRows = 20;

ArcFolder* FolderEntry() {
  auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  f->fid = 1;
  std::strcpy(f->name, "Statements");
  std::strcpy(f->desc, "Monthly account statements");
  return f;
}

// The definition, from malloc as the response codec frees it.
ArcFolder* FolderDefinition() {
  ArcFolder* f = FolderEntry();
  f->id_info.hits = -1;
  f->flds_num = 2;
  f->flds = static_cast<ArcFieldInfo*>(std::calloc(2, sizeof(ArcFieldInfo)));
  const char* names[] = {"Account", "Period"};
  const char types[] = {'S', 'I'};
  for (int i = 0; i < 2; ++i) {
    ArcFieldInfo& fld = f->flds[i];
    std::strcpy(fld.name, names[i]);
    fld.type = types[i];
    fld.qual = 'B';
    fld.map_type = 1;
    fld.id_info.query_order = static_cast<ArcIndex>(i + 1);
    fld.id_info.dspl_order = static_cast<ArcIndex>(i + 1);
    fld.id_info.ops = ARC_OPS_EQ | ARC_OPS_LIKE;
    fld.id_info.def_op = ARC_OPS_EQ;
    fld.id_info.info.i.min = 0;
    fld.id_info.info.i.max = 99999999;
  }
  f->appl_grp_num = 1;
  f->appl_grps = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
  f->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(1, sizeof(ArcFolAgFld*)));
  ArcApplGroup& ag = f->appl_grps[0];
  ag.agid = 5;
  std::strcpy(ag.name, "Statements");
  ag.flds_num = 2;
  ag.flds = static_cast<ArcFieldFixedInfo*>(std::calloc(2, sizeof(ArcFieldFixedInfo)));
  std::strcpy(ag.flds[0].db_name, "account");
  ag.flds[0].type = 'S';
  ag.flds[0].mask = ARC_FLD_QUERY1;
  ag.flds[0].info.str.len = 20;
  ag.flds[0].info.str.type = 'V';
  std::strcpy(ag.flds[1].db_name, "period");
  ag.flds[1].type = 'I';
  ag.flds[1].mask = ARC_FLD_QUERY1;
  f->appl_flds[0] = static_cast<ArcFolAgFld*>(std::calloc(2, sizeof(ArcFolAgFld)));
  for (int i = 0; i < 2; ++i) {
    f->appl_flds[0][i][0] = static_cast<ArcIndex>(i);
    f->appl_flds[0][i][1] = 0xFFFF;
  }
  return f;
}

// The group the rows name, whose fields say how the rows are coded; it never travels.
ArcApplGroup row_group{};
ArcFieldFixedInfo row_fields[2]{};

void Rows(const ArcXPortRequest& req, comtest::Answer& a) {
  const auto func = static_cast<ArcXPortFunc>(req.func);
  for (int r = 0; r < kRows; ++r) {
    auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
    doc->flds = static_cast<ArcField*>(std::calloc(2, sizeof(ArcField)));
    doc->flds[0].str = strdup("2002");
    doc->flds[1].i = 202601 + r;
    doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
    std::snprintf(doc->handle->name, sizeof doc->handle->name, "%dFAA", r + 1);
    ArcXPortResponse& resp = a.Add(func);
    resp.parms.DocQuery.appl_grp = &row_group;
    resp.parms.DocQuery.doc = doc;
  }
  a.Add(func);
}

}  // namespace

int main() {
  row_group.agid = 5;
  std::strcpy(row_group.name, "Statements");
  std::strcpy(row_fields[0].db_name, "account");
  row_fields[0].type = 'S';
  row_fields[0].mask = ARC_FLD_QUERY1;
  row_fields[0].info.str.len = 20;
  row_fields[0].info.str.type = 'V';
  std::strcpy(row_fields[1].db_name, "period");
  row_fields[1].type = 'I';
  row_fields[1].mask = ARC_FLD_QUERY1;
  row_group.flds_num = 2;
  row_group.flds = row_fields;
  comtest::Archive archive;
  for (uint32_t f : {XPORT_FOLDER_QUERY, XPORT_FOLDER_QUERY1}) {
    archive.extra[f] = [](const ArcXPortRequest& req, comtest::Answer& a) {
      a.Add(static_cast<ArcXPortFunc>(req.func)).parms.FolderQuery.folder = FolderEntry();
      a.Add(static_cast<ArcXPortFunc>(req.func));
    };
  }
  archive.extra[XPORT_FOLDER_GET_INFO] = [](const ArcXPortRequest& req, comtest::Answer& a) {
    a.Add(static_cast<ArcXPortFunc>(req.func)).parms.FolderGetInfo.folder = FolderDefinition();
  };
  for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2}) archive.extra[f] = Rows;
  comtest::RecordServer server(archive.handler());
  std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Stop();
  std::fprintf(stderr, "connections %d requests %zu\n", server.connections(),
               server.Received().size());
  return 0;
}
