vek_fuzz(xdr_records_doc LIBS vek_cs_wire)
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xdr_records_doc vek_iconv_tables)
endif()
