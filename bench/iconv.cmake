# Code-page engine throughput beside ICU: bench_iconv.
find_package(ICU REQUIRED COMPONENTS uc data)
add_executable(bench_iconv iconv.cc)
target_link_libraries(bench_iconv PRIVATE vek_iconv ICU::uc ICU::data benchmark::benchmark
                                          vek_warnings)
target_include_directories(bench_iconv PRIVATE ${PROJECT_SOURCE_DIR}/iconv/modules)
target_compile_definitions(bench_iconv PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
add_dependencies(bench_iconv vek_iconv_tables)
