vek_fuzz(lobj_index LIBS vek_cs)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_lobj_index vek_iconv_tables)
endif()
