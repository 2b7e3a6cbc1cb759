vek_fuzz(xdr_records LIBS vek_cs)
target_compile_definitions(fuzz_xdr_records PRIVATE
  VEK_FUZZ_LOCALE_DIR="${VEK_ICONV_LOCALE_DIR}")
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_xdr_records vek_iconv_tables)
endif()
