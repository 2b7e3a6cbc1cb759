# LZW coder and compression pipeline beside zlib's own compress2/uncompress.
add_executable(bench_comp ${CMAKE_CURRENT_SOURCE_DIR}/comp.cc)
find_package(ZLIB REQUIRED)
target_link_libraries(bench_comp PRIVATE vek_comp ZLIB::ZLIB benchmark::benchmark vek_warnings)
target_include_directories(bench_comp PRIVATE ${PROJECT_SOURCE_DIR}/comp)
