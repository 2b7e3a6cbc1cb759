// Application groups, rows and a scratch index directory for loads of segment indexes.
#ifndef VEK_TESTS_SADB_LOAD_FIXTURE_H_
#define VEK_TESTS_SADB_LOAD_FIXTURE_H_

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "arcprof.h"
#include "index_frame.h"
#include "scratch_dir_gtest.h"
#include "segment_index.h"

namespace vektest {

// A group whose fields are given as type letters; 'S' fields take `string_len` characters
// ('s' makes an 'S' field with the 'D' qualifier).
struct TestGroup {
  explicit TestGroup(const std::string& types, uint16_t string_len = 10) {
    for (char t : types) {
      ArcFieldFixedInfo f{};
      f.type = static_cast<ArcFieldType>(t == 's' ? 'S' : t);
      f.qual = t == 's' ? 'D' : 'B';
      f.info.str.len = string_len;
      fields.push_back(f);
    }
    std::memset(&ag, 0, sizeof ag);
    std::strcpy(ag.agid_name, "AAA");
    ag.flds_num = static_cast<ArcIndex>(fields.size());
    ag.flds = fields.data();
    std::memset(&seg, 0, sizeof seg);
    std::strcpy(seg.table_name, "AAA1");
  }
  std::vector<ArcFieldFixedInfo> fields;
  ArcApplGroup ag;
  ArcSegment seg;
};

// Rows built one by one and handed out as a linked list.
class TestRows {
 public:
  // One value per field: numbers as given, texts from `texts` in turn.
  struct Value {
    int64_t number = 0;
    double real = 0;
    const char* text = nullptr;
  };
  void Add(const std::vector<Value>& values, const std::vector<ArcFieldType>& types) {
    auto& flds = values_.emplace_back(values.size());
    for (size_t f = 0; f < values.size(); ++f) {
      switch (types[f]) {
        case 'B':
          flds[f].b = values[f].number;
          break;
        case 'I':
          flds[f].i = static_cast<int32_t>(values[f].number);
          break;
        case 'N':
          flds[f].n = static_cast<int16_t>(values[f].number);
          break;
        case 'D':
          flds[f].d = values[f].real;
          break;
        default:
          if (values[f].text == nullptr) {
            flds[f].str = nullptr;
          } else {
            flds[f].str = texts_.emplace_back(values[f].text).data();
          }
      }
    }
    ArcDocHandle& h = handles_.emplace_back();
    std::memset(&h, 0, sizeof h);
    std::snprintf(h.name, sizeof h.name, "OBJ%zu", handles_.size());
    h.off = static_cast<uint32_t>(handles_.size());
    h.len = 100;
    h.rid = 7;
    h.pri_nid = 1;
    ArcDocList& e = list_.emplace_back();
    std::memset(&e, 0, sizeof e);
    e.doc.flds = flds.data();
    e.doc.handle = &h;
  }
  ArcDocList* List() {
    for (size_t i = 0; i < list_.size(); ++i)
      list_[i].next = i + 1 < list_.size() ? &list_[i + 1] : nullptr;
    return list_.empty() ? nullptr : &list_[0];
  }
  uint32_t size() const { return static_cast<uint32_t>(list_.size()); }

 private:
  std::deque<std::vector<ArcField>> values_;
  std::deque<std::string> texts_;
  std::deque<ArcDocHandle> handles_;
  std::deque<ArcDocList> list_;
};

// A scratch archive whose "index" directory the writer uses.
class IndexDir {
 public:
  IndexDir() {
    vek::sadb::IndexFrame frame;
    frame.index_dir = dir_.path() + "/index/";
    vek::sadb::SetIndexFrame(frame);
  }
  ~IndexDir() { vek::sadb::SetIndexFrame({}); }
  std::string Seg() const { return dir_.path() + "/index/AAA.seg"; }
  std::string Dat(int n = 1) const { return File(n, ".dat"); }
  std::string Ind(int n = 1) const { return File(n, ".ind"); }
  std::string Key(const char* key, const char* section = "AAA1") const {
    char buf[1024];
    ArcPROF_GetPrivateProfileString(section, key, "", buf, sizeof buf, Seg().c_str());
    return buf;
  }

 private:
  std::string File(int n, const char* ext) const {
    char name[32];
    std::snprintf(name, sizeof name, "%08d%s", n, ext);
    return dir_.path() + "/index/AAA/" + name;
  }
  TestScratchDir dir_{"vek_sadb_"};
};

}  // namespace vektest

#endif  // VEK_TESTS_SADB_LOAD_FIXTURE_H_
