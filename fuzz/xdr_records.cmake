vek_fuzz(xdr_records LIBS vek_cs_wire)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xdr_records vek_iconv_tables)
endif()
