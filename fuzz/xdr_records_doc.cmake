vek_fuzz(xdr_records_doc LIBS vek_cs)
target_compile_definitions(fuzz_xdr_records_doc PRIVATE
  VEK_FUZZ_LOCALE_DIR="${VEK_ICONV_LOCALE_DIR}")
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xdr_records_doc vek_iconv_tables)
endif()
