vek_fuzz(iconv_layout_modifier LIBS vek_iconv)
target_include_directories(fuzz_iconv_layout_modifier PRIVATE ${PROJECT_SOURCE_DIR}/iconv/layout)
