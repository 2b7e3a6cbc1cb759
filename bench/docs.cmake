# The document query and document get of the request layer against a replaying server over
# loopback TCP, beside the same exchanges through the client request driver: bench_docs. The
# responses are coded with the tests' memory stream, so it needs the tests' build.
if(TARGET vek_xdr_testing)
  add_executable(bench_docs ${CMAKE_CURRENT_SOURCE_DIR}/docs.cc)
  target_link_libraries(bench_docs PRIVATE vek_cs vek_sadb vek_xdr_testing benchmark::benchmark
                                           Threads::Threads vek_warnings)
  target_compile_definitions(bench_docs PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
  target_include_directories(bench_docs PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()
