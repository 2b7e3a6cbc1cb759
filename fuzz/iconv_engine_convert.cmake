vek_fuzz(iconv_engine_convert LIBS vek_iconv)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_iconv_engine_convert vek_iconv_tables)
endif()
