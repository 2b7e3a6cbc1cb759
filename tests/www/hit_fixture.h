// One hit made in memory for the gateway's document pages: a folder over group 5001
// "Mail" with one string field, and a hit of that group whose document id text the pages
// put into their links. Client services must run (comtest::ComTest) while it lives.
#ifndef VEK_TESTS_WWW_HIT_FIXTURE_H_
#define VEK_TESTS_WWW_HIT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arccs_docs.h"
#include "com_fixture.h"
#include "vekcsv.h"

namespace wwwtest {

class MemoryHit {
 public:
  MemoryHit() {
    pS_ = new _CommonServerInternalServer();
    pS_->UserServer.Reserved = pS_;
    pS_->pSavedSubs = new char[5][256];
    std::strcpy(gfield_.db_name, "subject");
    gfield_.type = 'S';
    gfield_.info.str.len = 20;
    std::strcpy(field_.name, "Subject");
    field_.type = 'S';
    field_.map_type = 1;
    map_[0][0] = 0;
    map_[0][1] = 0xFFFF;
    group_.agid = 5001;
    std::strcpy(group_.name, "Mail");
    group_.flds_num = 1;
    group_.flds = &gfield_;
    map_ptr_ = map_;
    def_.fid = 12;
    def_.flds_num = 1;
    def_.flds = &field_;
    def_.appl_grp_num = 1;
    def_.appl_grps = &group_;
    def_.appl_flds = &map_ptr_;
    def_.id_info.hits = -1;
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &cf_;
    folder_.pServerPrimary = pS_;
    cf_.Reserved = &folder_;
    cf_.NumCrit = 1;
    info_ = CsAllocateHitInfo(pS_, &folder_);
    ArcDoc* row = nullptr;
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_DocAllocate(&group_, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    std::strcpy(row->table_name, "SEG1");
    std::strcpy(row->handle->name, "7AAAAA");
    row->handle->len = 4096;
    row->handle->comp_len = 1024;
    row->handle->annot = 'N';
    row->handle->comp_type = 'O';
    row->handle->pri_nid = 1;
    std::strcpy(row->flds[0].str, "Hello & more");
    hit_ = CsvRecreateHit(pS_, &folder_, row, 0, 0);
    EXPECT_NE(nullptr, hit_);
  }
  ~MemoryHit() {
    CsDestroyHits(pS_, &folder_);
    CsDestroyHitInfo(pS_, &folder_);
    delete[] pS_->pSavedSubs;
    delete pS_;
  }
  MemoryHit(const MemoryHit&) = delete;
  MemoryHit& operator=(const MemoryHit&) = delete;

  CsvServer* server() { return &pS_->UserServer; }
  CsvFolder* folder() { return &cf_; }
  CsvHit* hit() { return hit_; }

  // The id text client services give for the hit, or for object `obj` of its document.
  std::string IdText(const char* obj = nullptr, uint32_t off = 0, uint32_t len = 0,
                     uint32_t coff = 0, uint32_t clen = 0, bool fields = false) {
    std::string o = obj != nullptr ? obj : "";
    char* op = obj != nullptr ? o.data() : nullptr;
    const CsvNum n =
        CsvSaveHitInBuffer(server(), folder(), hit_, op, off, len, coff, clen, nullptr, fields);
    std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
    CsvSaveHitInBuffer(server(), folder(), hit_, op, off, len, coff, clen, buf.data(), fields);
    return buf.data();
  }

 private:
  _CommonServerInternalServer* pS_ = nullptr;
  ArcFieldFixedInfo gfield_{};
  ArcFieldInfo field_{};
  ArcFolAgFld map_[1];
  ArcFolAgFld* map_ptr_ = nullptr;
  ArcApplGroup group_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};
  _CommonServerInternalHitInfo* info_ = nullptr;
  CsvHit* hit_ = nullptr;
};

}  // namespace wwwtest

#endif  // VEK_TESTS_WWW_HIT_FIXTURE_H_
