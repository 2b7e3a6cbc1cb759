# A load of 100,000 rows into one segment index beside SQLite inserting the same rows into
# a table with an index per field in one transaction: bench_sadb_isam.
if(TARGET vek_sadb_isam)
  find_package(SQLite3 REQUIRED)
  add_executable(bench_sadb_isam ${CMAKE_CURRENT_SOURCE_DIR}/sadb_isam.cc)
  target_link_libraries(bench_sadb_isam PRIVATE vek_sadb_isam vek_profile SQLite::SQLite3
                                                benchmark::benchmark vek_warnings)
  target_include_directories(bench_sadb_isam PRIVATE ${PROJECT_SOURCE_DIR}/sadb/isam
                                                     ${PROJECT_SOURCE_DIR}/tests/common)
endif()
