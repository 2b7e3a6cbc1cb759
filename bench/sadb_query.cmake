# Document queries of seven forms over 100,000 rows in two segments of a local archive,
# warm and cold, beside SQLite on the same rows with the same indexes: bench_sadb_query.
if(TARGET vek_sadb)
  find_package(SQLite3 REQUIRED)
  add_executable(bench_sadb_query ${CMAKE_CURRENT_SOURCE_DIR}/sadb_query.cc)
  target_link_libraries(bench_sadb_query PRIVATE vek_cs vek_sadb SQLite::SQLite3
                                                 benchmark::benchmark vek_warnings)
  target_include_directories(bench_sadb_query PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()
