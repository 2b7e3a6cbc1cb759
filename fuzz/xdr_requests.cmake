vek_fuzz(xdr_requests LIBS vek_cs vek_comp)
target_compile_definitions(fuzz_xdr_requests PRIVATE
  VEK_FUZZ_LOCALE_DIR="${VEK_ICONV_LOCALE_DIR}")
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xdr_requests vek_iconv_tables)
endif()
