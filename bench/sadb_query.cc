// Document queries over 100,000 rows of fields I, S, N, B, D loaded into two segments of a
// local archive, beside SQLite on the same rows in one table with an index per field. Each
// form runs warm (the archive open, as queries of one request) and cold (start, query, shut
// down, as one CGI request does; SQLite: open, prepare, step, close). Every hit's row is
// read whole on both sides; the counters give both times per query and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "arcrecs_doc.h"
#include "scratch_dir.h"

namespace {

// Loads one set of generated rows into a local archive and into a SQLite file, then runs the same
// condition text against both and times each side. A single Bench object owns the scratch
// directory, the server, group and segment structures and the rows; its constructor does both
// loads, and ok() tells whether they succeeded. Archive queries must run between Open and Close: a
// warm run opens once around all its iterations, a cold run inside each one. The two hit counts
// are compared at the end, so a fast but wrong answer is reported as an error.
constexpr uint32_t kRows = 100000;
constexpr int kSegments = 2;
constexpr uint32_t kLatin1 = 819;

struct Form {
  const char* name;
  const char* where;
};
// Each condition goes unchanged to ArcDB_DocQuery and into a SQL WHERE clause, so it must be valid
// for both and use the names shared by the group's fields and the table's columns. With num spread
// evenly over 0 to 999, "num = 500" hits about 100 of the 100,000 rows and the ten values from 100
// to 109 about 1,000. The "and_ranges" form also lands near 1%: a tenth of num times a tenth of
// small.
constexpr Form kForms[] = {
    {"eq_int", "num = 500"},
    {"eq_string", "name = 'report 77'"},
    {"range_1pct", "num BETWEEN 100 AND 109"},
    {"and_ranges", "num BETWEEN 0 AND 99 AND small BETWEEN -1000 AND 999"},
    {"or_eqs", "num = 5 OR name = 'invoice 7'"},
    {"in", "num IN (1,2,3,4,5)"},
    {"like", "name LIKE 'report 12%'"},
};

// The archive, its group and SQLite's copy, made once.
class Bench {
 public:
  Bench() {
    (void)dir_.Write("archive/table/system.tbl",
                     "[SYSTEM]\r\nID=\"100\"\r\nCDID=\"7\"\r\nNID=\"5\"\r\nNAME=\"AAB\"\r\n"
                     "CODEPAGE=819\r\n");
    (void)dir_.Write("archive/table/ag.tbl", "[5000]\r\nFLDS_NUM=5\r\nAGID_NAME=BENCH\r\n");
    std::strcpy(srvr_.name, "archive");
    std::strcpy(srvr_.instance_name, "archive");
    srvr_.con_info.type = ARC_CONNECT_LOCAL;
    srvr_.con_info.u.local.uid = geteuid();
    srvr_.con_info.u.local.gid = getegid();
    // srvr_ receives a bare pointer into this string, so cfg_ is a member and must not be changed
    // while the server structure is in use.
    cfg_ = "[@SRV@_archive]\nDIRECTORY=" + dir_.File("archive") + "\n";
    srvr_.con_info.u.local.xq_cfg = cfg_.data();
    srvr_.os_clnt.cp = kLatin1;
    const char types[] = "ISNBD";
    const char* names[] = {"num", "name", "small", "big", "dec"};
    // Sized once, before ag_.flds takes its address; a later resize could leave the group pointing
    // at freed memory.
    fields_.resize(5);
    for (int f = 0; f < 5; ++f) {
      std::memset(&fields_[f], 0, sizeof fields_[f]);
      fields_[f].type = static_cast<ArcFieldType>(types[f]);
      fields_[f].qual = 'B';
      fields_[f].info.str.len = 20;
      std::snprintf(fields_[f].db_name, sizeof fields_[f].db_name, "%s", names[f]);
    }
    ag_.agid = 5000;
    std::strcpy(ag_.agid_name, "BENCH");
    ag_.flds_num = 5;
    ag_.flds = fields_.data();
    for (int s = 0; s < kSegments; ++s) {
      std::memset(&segs_[s], 0, sizeof segs_[s]);
      // The group number 5000 has to agree in three places: the section in ag.tbl, ag_ and each
      // segment.
      segs_[s].agid = 5000;
      std::snprintf(segs_[s].table_name, sizeof segs_[s].table_name, "BENCH%d", s + 1);
      segs_[s].max_rows = kRows;
    }
    // The order matters: Load fills rows_, which LoadSqlite then copies, and a failed Load skips
    // the SQLite side.
    ok_ = Load() && LoadSqlite();
  }
  bool ok() const { return ok_; }

  ArcCS Open() {
    if (ArcCS rc = ArcDB_Startup(&srvr_); rc != ARCCS_OKAY) return rc;
    return ArcDB_Init(&srvr_);
  }
  // Undoes Open in reverse order, Term before Shutdown.
  void Close() {
    ArcDB_Term(&srvr_, ARCCS_OKAY);
    ArcDB_Shutdown(&srvr_);
  }
  // The hits of `where`, each row read into the caller's row.
  long Query(const char* where) {
    ArcSegmentList list{kSegments, kSegments, segs_};
    ArcDoc* doc = nullptr;
    if (ArcCS_DocAllocate(&ag_, &doc, 0, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY) return -1;
    long hits = 0;
    // The first call delivers the first hit and DocQueryNext the following ones, all into the same
    // doc. ARCCS_NOT_EXIST marks the normal end, so a query without hits returns 0; any other code
    // that stops the loop returns -1.
    ArcCS rc = ArcDB_DocQuery(&srvr_, &ag_, &list, where, &doc);
    for (; rc == ARCCS_OKAY; rc = ArcDB_DocQueryNext(&srvr_, &ag_, &doc)) ++hits;
    ArcCS_DocFree(&ag_, doc);
    return rc == ARCCS_NOT_EXIST ? hits : -1;
  }
  long Sqlite(const char* where, sqlite3* db) {
    const std::string sql = std::string("SELECT * FROM t WHERE ") + where;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) return -1;
    long hits = 0;
    // Summing the columns and handing the sum to DoNotOptimize keeps the compiler from dropping
    // the reads, which would make SQLite look faster than it is.
    int64_t sink = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      ++hits;
      sink += sqlite3_column_bytes(q, 0) + sqlite3_column_int(q, 1) + sqlite3_column_bytes(q, 2) +
              sqlite3_column_int(q, 3) + sqlite3_column_int64(q, 4) +
              static_cast<int64_t>(sqlite3_column_double(q, 5));
      benchmark::DoNotOptimize(sqlite3_column_text(q, 2));
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(q);
    return hits;
  }
  std::string db_file() const { return dir_.File("bench.db"); }

 private:
  struct Row {
    int32_t num;
    std::string name;
    int16_t small;
    int64_t big;
    double dec;
  };
  bool Load() {
    std::mt19937_64 gen(17);
    static const char* const kWords[] = {"invoice", "account", "statement", "customer",
                                         "report",  "letter",  "total",     "order"};
    // The value ranges set the hit rates of kForms: num runs from 0 to 999, small from -10000 to
    // 9999, and name pairs one of 8 words with one of 1,000 numbers. Changing them changes what
    // each form measures.
    for (uint32_t i = 0; i < kRows; ++i)
      rows_.push_back({static_cast<int32_t>(gen() % 1000),
                       std::string(kWords[gen() % 8]) + " " + std::to_string(gen() % 1000),
                       static_cast<int16_t>(static_cast<int>(gen() % 20000) - 10000),
                       static_cast<int64_t>(gen() >> 20),
                       static_cast<double>(gen() % 100000) / 100});
    if (Open() != ARCCS_OKAY) return false;
    bool ok = true;
    for (int s = 0; s < kSegments && ok; ++s) {
      ok = ArcDB_SegmentAdd(&srvr_, &ag_, &segs_[s]) == ARCCS_OKAY;
      const uint32_t per = kRows / kSegments;
      // These arrays back the pointers in the list, so they live until ArcDB_DocLoad returns and
      // are rebuilt for each segment.
      std::vector<std::vector<ArcField>> values(per, std::vector<ArcField>(5));
      std::vector<ArcDocHandle> handles(per);
      std::vector<ArcDocList> list(per);
      for (uint32_t k = 0; k < per; ++k) {
        // Each segment takes its own half of the rows: with 50,000 per segment, k = 3 in the
        // second one is rows_[50003]. The reference lets str point into the stored name, which
        // stays put because rows_ no longer grows.
        Row& r = rows_[s * per + k];
        values[k][0].i = r.num;
        values[k][1].str = r.name.data();
        values[k][2].n = r.small;
        values[k][3].b = r.big;
        values[k][4].d = r.dec;
        std::memset(&handles[k], 0, sizeof handles[k]);
        std::snprintf(handles[k].name, sizeof handles[k].name, "OBJ%u", k / 1000);
        // k restarts at 0 for each segment, so both segments carry the same set of handles.
        handles[k].off = k;
        std::memset(&list[k], 0, sizeof list[k]);
        list[k].doc.flds = values[k].data();
        list[k].doc.handle = &handles[k];
        list[k].next = k + 1 < per ? &list[k + 1] : nullptr;
      }
      uint32_t loaded = 0;
      ok = ok && ArcDB_DocLoad(&srvr_, &ag_, &segs_[s], list.data(), nullptr, 0, per, &loaded) ==
                     ARCCS_OKAY;
    }
    // Runs after a failed step too, so the archive is not left open; BM_Query opens it again for
    // itself.
    Close();
    return ok;
  }
  bool LoadSqlite() {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_file().c_str(), &db) != SQLITE_OK) return false;
    // The trailing BEGIN puts all inserts into one transaction; without it SQLite would commit
    // each row separately.
    sqlite3_exec(db,
                 "CREATE TABLE t (handle BLOB, num INTEGER, name TEXT, small INTEGER, "
                 "big INTEGER, dec REAL); CREATE INDEX t_num ON t(num); "
                 "CREATE INDEX t_name ON t(name); CREATE INDEX t_small ON t(small); "
                 "CREATE INDEX t_big ON t(big); CREATE INDEX t_dec ON t(dec); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
    // One zeroed handle serves every row, since no condition looks at this column.
    uint8_t handle[37] = {};
    for (const Row& r : rows_) {
      sqlite3_bind_blob(ins, 1, handle, sizeof handle, SQLITE_STATIC);
      sqlite3_bind_int(ins, 2, r.num);
      sqlite3_bind_text(ins, 3, r.name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(ins, 4, r.small);
      sqlite3_bind_int64(ins, 5, r.big);
      sqlite3_bind_double(ins, 6, r.dec);
      sqlite3_step(ins);
      // A statement must be reset before new values can be bound for the next row.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    const bool ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }

  vektest::ScratchDir dir_{"vek_bench_query_"};
  std::string cfg_;
  ArcServer srvr_{};
  std::vector<ArcFieldFixedInfo> fields_;
  ArcApplGroup ag_{};
  ArcSegment segs_[kSegments];
  std::vector<Row> rows_;
  bool ok_ = false;
};

// Both loads run on the first call only; all later benchmarks reuse the same object, which is
// never destroyed.
Bench& TheBench() {
  static Bench* b = new Bench;
  return *b;
}

using Clock = std::chrono::steady_clock;

void BM_Query(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok()) {
    state.SkipWithError("the rows did not load");
    return;
  }
  const Form& form = kForms[state.range(0)];
  const bool cold = state.range(1) != 0;
  state.SetLabel(std::string(form.name) + (cold ? " cold" : " warm"));
  sqlite3* warm_db = nullptr;
  // A warm run pays for opening both sides here, outside the timed spans; a cold run does so
  // between the clock readings below.
  if (!cold) {
    sqlite3_open(b.db_file().c_str(), &warm_db);
    if (b.Open() != ARCCS_OKAY) state.SkipWithError("the archive does not open");
  }
  double archive = 0, sqlite = 0;
  long hits = 0, want = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (cold && b.Open() != ARCCS_OKAY) state.SkipWithError("the archive does not open");
    hits = b.Query(form.where);
    if (cold) b.Close();
    // One reading ends the archive's span and starts SQLite's, so on a cold run each span holds
    // its own open and close.
    auto t1 = Clock::now();
    sqlite3* db = warm_db;
    if (cold) sqlite3_open(b.db_file().c_str(), &db);
    want = b.Sqlite(form.where, db);
    if (cold) sqlite3_close(db);
    auto t2 = Clock::now();
    archive += std::chrono::duration<double>(t1 - t0).count();
    sqlite += std::chrono::duration<double>(t2 - t1).count();
  }
  if (!cold) {
    b.Close();
    sqlite3_close(warm_db);
  }
  // hits and want hold the last iteration's counts, so the check costs no measured time.
  if (hits != want) state.SkipWithError("the hits differ from SQLite's");
  const double n = static_cast<double>(state.iterations());
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["archive_ms"] = archive / n * 1000;
  state.counters["sqlite_ms"] = sqlite / n * 1000;
  // Time over time, so above 1 the archive is slower: 3 ms against 2 ms gives 1.5.
  state.counters["x_sqlite"] = archive / sqlite;
}
// Every form runs warm (0) and cold (1), 14 combinations in all. The range 0 to 6 indexes kForms
// directly, so it has to follow when a form is added or removed.
BENCHMARK(BM_Query)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

}  // namespace

BENCHMARK_MAIN();
