vek_fuzz(xport_client LIBS vek_cs_wire vek_comp RUNS 3000)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xport_client vek_iconv_tables)
endif()
