# The local road of the document get (the storage-manager client reading a 32 MB cached
# object) beside read(2) and zlib's uncompress of the same file: bench_smclient.
add_executable(bench_smclient ${CMAKE_CURRENT_SOURCE_DIR}/smclient.cc)
target_link_libraries(bench_smclient PRIVATE vek_cs vek_sadb ZLIB::ZLIB benchmark::benchmark
                                             vek_warnings)
