# Bulk retrieval of a local server (ArcCS_DocBulkProcess of 10,000 documents kept in 100
# cached objects) beside fetching the same documents one by one with ArcCS_DocGet:
# bench_bulk.
add_executable(bench_bulk ${CMAKE_CURRENT_SOURCE_DIR}/bulk.cc)
target_link_libraries(bench_bulk PRIVATE vek_cs vek_sadb benchmark::benchmark vek_warnings)
target_include_directories(bench_bulk PRIVATE ${PROJECT_SOURCE_DIR}/sadb)
target_compile_definitions(bench_bulk PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
add_dependencies(bench_bulk vek_iconv_tables)
