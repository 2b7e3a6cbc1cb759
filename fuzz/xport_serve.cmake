vek_fuzz(xport_serve LIBS vek_cs RUNS 5000)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xport_serve vek_iconv_tables)
endif()
