# LZW coder and compression pipeline beside zlib's own compress2/uncompress.
add_executable(bench_comp ${CMAKE_CURRENT_SOURCE_DIR}/comp.cc)
target_link_libraries(bench_comp PRIVATE vek_comp benchmark::benchmark)
target_include_directories(bench_comp PRIVATE ${PROJECT_SOURCE_DIR}/comp)
