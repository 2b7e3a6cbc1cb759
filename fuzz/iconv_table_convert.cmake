vek_fuzz(iconv_table_convert LIBS vek_iconv)
target_include_directories(fuzz_iconv_table_convert PRIVATE ${PROJECT_SOURCE_DIR}/iconv/modules)
target_compile_definitions(fuzz_iconv_table_convert PRIVATE
  VEK_ICONV_LOCALE_DIR="${VEK_ICONV_LOCALE_DIR}")
add_dependencies(fuzz_iconv_table_convert vek_iconv_tables)
