vek_fuzz(lobj_index LIBS vek_cs)
target_compile_definitions(fuzz_lobj_index PRIVATE
  VEK_FUZZ_LOCALE_DIR="${VEK_ICONV_LOCALE_DIR}")
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_lobj_index vek_iconv_tables)
endif()
