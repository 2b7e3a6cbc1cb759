// A load of 100,000 rows of fields I, S, N, B and D into one segment index, beside SQLite
// inserting the same rows into a table with an index per field in one transaction. Each
// iteration runs both on fresh files; the counters give both rates and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "index_frame.h"
#include "scratch_dir.h"
#include "segment_index.h"

namespace {

// Builds one fixed set of rows per process and feeds it to two loaders, which time only their own
// work and return seconds, or -1 on failure. The segment side chains the rows into a linked list
// for ArcDB_IndexGenerate; the SQLite side steps one prepared insert per row. The benchmark
// function sums those times and derives its counters from the sums. Both loaders point straight
// into the shared rows, so the rows must not move or change once built.
constexpr uint32_t kRows = 100000;
constexpr uint32_t kLatin1 = 819;

struct Rows {
  std::vector<std::vector<ArcField>> values;
  std::vector<std::string> texts;
  std::vector<ArcDocHandle> handles;
  std::vector<ArcDoc> docs;
};

// The fixed seed repeats the same rows in every run. The set is allocated on the first call and
// never freed, so pointers into it hold for the whole process.
const Rows& TestRows() {
  static Rows* rows = [] {
    auto* r = new Rows;
    std::mt19937_64 gen(11);
    static const char* const kWords[] = {"invoice", "account",    "statement", "customer",
                                         "report",  "Gr\xfc\xdf", "total",     "\xc9t\xe9"};
    // Full sizes are set before the loop because it stores pointers into texts, handles and each
    // row's fields; growing a vector later would leave them dangling.
    r->values.resize(kRows, std::vector<ArcField>(5));
    r->texts.resize(kRows);
    r->handles.resize(kRows);
    r->docs.resize(kRows);
    for (uint32_t i = 0; i < kRows; ++i) {
      r->texts[i] = std::string(kWords[gen() % 8]) + " " + std::to_string(gen() % 100000);
      std::vector<ArcField>& v = r->values[i];
      v[0].i = static_cast<int32_t>(gen());
      v[1].str = r->texts[i].data();
      v[2].n = static_cast<int16_t>(gen());
      v[3].b = static_cast<int64_t>(gen() >> 20);
      v[4].d = static_cast<double>(gen() % 1000000) / 100.0;
      std::memset(&r->handles[i], 0, sizeof r->handles[i]);
      // A thousand rows share a name and off tells them apart: row 2500 gets OBJ2 and off 2500.
      std::snprintf(r->handles[i].name, sizeof r->handles[i].name, "OBJ%u", i / 1000);
      r->handles[i].off = i;
      std::memset(&r->docs[i], 0, sizeof r->docs[i]);
      r->docs[i].flds = v.data();
      r->docs[i].handle = &r->handles[i];
    }
    return r;
  }();
  return *rows;
}

double LoadSegment(const vektest::ScratchDir& dir) {
  const Rows& rows = TestRows();
  std::vector<ArcFieldFixedInfo> fields(5);
  const char types[] = "ISNBD";
  for (int f = 0; f < 5; ++f) {
    std::memset(&fields[f], 0, sizeof fields[f]);
    fields[f].type = static_cast<ArcFieldType>(types[f]);
    // The longest text has 15 characters, as in "statement 99999", so 20 holds every row's string.
    fields[f].info.str.len = 20;
  }
  ArcApplGroup ag{};
  std::strcpy(ag.agid_name, "BENCH");
  ag.flds_num = 5;
  ag.flds = fields.data();
  ArcSegment seg{};
  std::strcpy(seg.table_name, "BENCH1");
  vek::sadb::IndexFrame frame;
  frame.index_dir = dir.path() + "/index/";
  vek::sadb::SetIndexFrame(frame);
  // The rows as the document load hands them over: a list.
  std::vector<ArcDocList> list(kRows);
  // Each doc is a shallow copy whose flds and handle still point into TestRows. The links stay
  // valid because the list already has its full size; the last row's next is null.
  for (uint32_t i = 0; i < kRows; ++i) {
    list[i].doc = rows.docs[i];
    list[i].next = i + 1 < kRows ? &list[i + 1] : nullptr;
  }
  uint32_t loaded = 0;
  const auto start = std::chrono::steady_clock::now();
  const ArcCS rc = ArcDB_IndexGenerate(&ag, &seg, list.data(), nullptr, 0, kRows, &loaded, kLatin1);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (rc != ARCCS_OKAY || loaded != kRows) return -1;
  return took.count();
}

double LoadSqlite(const vektest::ScratchDir& dir) {
  const Rows& rows = TestRows();
  sqlite3* db = nullptr;
  if (sqlite3_open(dir.File("bench.db").c_str(), &db) != SQLITE_OK) return -1;
  // The clock covers creating the table and indexes, the inserts and the commit, but not opening
  // or closing the file.
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db,
               "CREATE TABLE seg (handle BLOB, i INTEGER, s TEXT, n INTEGER, b INTEGER, d REAL);"
               "CREATE INDEX seg_i ON seg(i); CREATE INDEX seg_s ON seg(s);"
               "CREATE INDEX seg_n ON seg(n); CREATE INDEX seg_b ON seg(b);"
               "CREATE INDEX seg_d ON seg(d); BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO seg VALUES (?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
  // A failed prepare leaves ins null: the loop and the commit are skipped and the result is -1.
  bool ok = ins != nullptr;
  for (uint32_t r = 0; ok && r < kRows; ++r) {
    const std::vector<ArcField>& v = rows.values[r];
    // SQLITE_STATIC makes SQLite use the caller's memory without copying, which works because the
    // rows outlive the statement.
    sqlite3_bind_blob(ins, 1, &rows.handles[r], 37, SQLITE_STATIC);
    sqlite3_bind_int(ins, 2, v[0].i);
    sqlite3_bind_text(ins, 3, v[1].str, -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 4, v[2].n);
    sqlite3_bind_int64(ins, 5, v[3].b);
    sqlite3_bind_double(ins, 6, v[4].d);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  sqlite3_close(db);
  return ok ? took.count() : -1;
}

void BM_SegmentLoadBesideSqlite(benchmark::State& state) {
  // Builds the rows ahead of the loop, so the first iteration does not carry their cost.
  TestRows();
  double isam = 0, sqlite = 0;
  for (auto _ : state) {
    vektest::ScratchDir a("vek_bench_isam_"), b("vek_bench_sqlite_");
    const double t1 = LoadSegment(a);
    const double t2 = LoadSqlite(b);
    if (t1 < 0 || t2 < 0) {
      state.SkipWithError("a load failed");
      return;
    }
    isam += t1;
    sqlite += t2;
  }
  const double n = static_cast<double>(state.iterations()) * kRows;
  state.counters["segment_rows_per_s"] = n / isam;
  state.counters["sqlite_rows_per_s"] = n / sqlite;
  // Rate over rate reduces to time over time: 0.5 s for the segment against 1.0 s for SQLite gives
  // 2, so above 1 the segment load is faster.
  state.counters["of_sqlite"] = sqlite / isam;
}
BENCHMARK(BM_SegmentLoadBesideSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
