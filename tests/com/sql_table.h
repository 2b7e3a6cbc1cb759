// The rows of one application group in an SQLite table named by the group's database field
// names, so that a scripted archive can run the WHERE text a document query carries as a
// real database would: a malformed clause fails to prepare, and the rows selected are the
// ones the clause means. LIKE is case-sensitive, as the archive's database compares.
//
//   SqlTable table(group);
//   table.Insert(fields_of_row_0);
//   std::string err;
//   std::optional<std::vector<int>> rows = table.Select(req.sql, req.seg, &err);
//
// The segment restriction of the query (its bounds over the group field marked as the
// segment date) is applied before the WHERE text, as the archive limits its search to the
// segments of that date range.
#ifndef VEK_TESTS_COM_SQL_TABLE_H_
#define VEK_TESTS_COM_SQL_TABLE_H_

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

namespace comtest {

class SqlTable {
 public:
  explicit SqlTable(const ArcApplGroup& group) : group_(group) {
    sqlite3_open(":memory:", &db_);
    std::string create = "CREATE TABLE rows (idx INTEGER";
    for (uint32_t k = 0; k < group_.flds_num; ++k)
      create += std::string(", ") + group_.flds[k].db_name;
    create += ")";
    Exec(create);
    Exec("PRAGMA case_sensitive_like=ON");
  }
  ~SqlTable() { sqlite3_close(db_); }
  SqlTable(const SqlTable&) = delete;
  SqlTable& operator=(const SqlTable&) = delete;

  // Adds a row whose values are `flds`, one per group field, typed by the group field.
  void Insert(const ArcField* flds) {
    std::string sql = "INSERT INTO rows VALUES (?";
    for (uint32_t k = 0; k < group_.flds_num; ++k) sql += ", ?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_int(st, 1, rows_++);
    for (uint32_t k = 0; k < group_.flds_num; ++k) {
      const int at = static_cast<int>(k) + 2;
      switch (group_.flds[k].type) {
        case 'B':
          sqlite3_bind_int64(st, at, flds[k].b);
          break;
        case 'I':
          sqlite3_bind_int64(st, at, flds[k].i);
          break;
        case 'N':
          sqlite3_bind_int64(st, at, flds[k].n);
          break;
        case 'D':
          sqlite3_bind_double(st, at, flds[k].d);
          break;
        default:
          sqlite3_bind_text(st, at, flds[k].str != nullptr ? flds[k].str : "", -1,
                            SQLITE_TRANSIENT);
          break;
      }
    }
    sqlite3_step(st);
    sqlite3_finalize(st);
  }

  // The indexes (in insertion order) of the rows `where` (empty: all) selects within the
  // segment bounds of `seg` (none when its first bound is -1); nullopt with the database's
  // message in `*err` when the text is no valid clause.
  std::optional<std::vector<int>> Select(const char* where, const ArcDBSeg* seg,
                                         std::string* err) const {
    std::string from = "rows";
    const char* seg_col = SegmentColumn();
    if (seg != nullptr && seg->val[0].b != -1 && seg_col != nullptr) {
      from = "(SELECT * FROM rows WHERE " + std::string(seg_col) + " BETWEEN " +
             std::to_string(seg->val[0].b) + " AND " + std::to_string(seg->val[1].b) + ")";
    }
    const std::string sql =
        "SELECT idx FROM " + from + " " + (where != nullptr ? where : "") + " ORDER BY idx";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      *err = sqlite3_errmsg(db_);
      sqlite3_finalize(st);
      return std::nullopt;
    }
    std::vector<int> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int(st, 0));
    if (rc != SQLITE_DONE) {
      *err = sqlite3_errmsg(db_);
      sqlite3_finalize(st);
      return std::nullopt;
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  const char* SegmentColumn() const {
    for (uint32_t k = 0; k < group_.flds_num; ++k) {
      if ((group_.flds[k].mask & ARC_FLD_SEGMENT) != 0) return group_.flds[k].db_name;
    }
    return nullptr;
  }

  const ArcApplGroup& group_;
  sqlite3* db_ = nullptr;
  int rows_ = 0;
};

}  // namespace comtest

#endif  // VEK_TESTS_COM_SQL_TABLE_H_
