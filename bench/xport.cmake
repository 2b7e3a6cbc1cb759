# Document download through the client request driver over loopback TCP, stored and
# zlib-compressed, beside the raw loopback socket throughput: bench_xport.
find_package(ZLIB REQUIRED)
add_executable(bench_xport ${CMAKE_CURRENT_SOURCE_DIR}/xport.cc)
target_link_libraries(bench_xport PRIVATE vek_cs_wire ZLIB::ZLIB benchmark::benchmark Threads::Threads
                                          vek_warnings)
target_compile_definitions(bench_xport PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
if(TARGET vek_iconv_tables)
  add_dependencies(bench_xport vek_iconv_tables)
endif()
target_include_directories(bench_xport PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
