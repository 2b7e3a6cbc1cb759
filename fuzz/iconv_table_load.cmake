vek_fuzz(iconv_table_load LIBS vek_iconv)
target_include_directories(fuzz_iconv_table_load PRIVATE ${PROJECT_SOURCE_DIR}/iconv/modules)
target_include_directories(fuzz_iconv_table_load PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
