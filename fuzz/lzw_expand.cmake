vek_fuzz(lzw_expand LIBS vek_comp)
target_include_directories(fuzz_lzw_expand PRIVATE ${PROJECT_SOURCE_DIR}/comp)
