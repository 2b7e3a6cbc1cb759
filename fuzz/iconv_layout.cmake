vek_fuzz(iconv_layout LIBS vek_iconv)
target_include_directories(fuzz_iconv_layout PRIVATE ${PROJECT_SOURCE_DIR}/iconv/layout)
