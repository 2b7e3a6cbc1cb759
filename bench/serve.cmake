# A served document download (request serving's retrieval callback over loopback TCP to the
# client request driver) beside the raw loopback socket throughput: bench_serve.
add_executable(bench_serve ${CMAKE_CURRENT_SOURCE_DIR}/serve.cc)
target_link_libraries(bench_serve PRIVATE vek_cs benchmark::benchmark Threads::Threads vek_warnings)
target_compile_definitions(bench_serve PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
if(TARGET vek_iconv_tables)
  add_dependencies(bench_serve vek_iconv_tables)
endif()
target_include_directories(bench_serve PRIVATE ${PROJECT_SOURCE_DIR}/tests/common
                                               ${PROJECT_SOURCE_DIR}/cs/serving)
# Search latency over the sample archive, through the serving program and on the local road.
if(TARGET vek_com AND TARGET vekserve AND TARGET vekarchive)
  target_link_libraries(bench_serve PRIVATE vek_com)
  target_include_directories(bench_serve PRIVATE ${PROJECT_SOURCE_DIR}/com)
  target_compile_definitions(bench_serve PRIVATE VEKSERVE="$<TARGET_FILE:vekserve>"
                             VEKARCHIVE="$<TARGET_FILE:vekarchive>" VEK_SERVE_SEARCH=1)
  add_dependencies(bench_serve vekserve vekarchive)
endif()
