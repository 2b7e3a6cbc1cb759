vek_fuzz(xdr_requests LIBS vek_cs_wire vek_comp)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xdr_requests vek_iconv_tables)
endif()
