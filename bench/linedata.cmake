# The line-data engine's text output of a stream document read from a file, beside plain
# readers of the same file (fread in 32 KB blocks, mmap; for code page 037 with ICU's
# ucnv_convert): bench_linedata.
find_package(ICU REQUIRED COMPONENTS uc data)
add_executable(bench_linedata linedata.cc)
target_link_libraries(bench_linedata PRIVATE vek_com ICU::uc ICU::data benchmark::benchmark
                                             vek_warnings)
target_compile_definitions(bench_linedata PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
add_dependencies(bench_linedata vek_iconv_tables)
