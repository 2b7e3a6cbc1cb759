vek_fuzz(iconv_engine_convert LIBS vek_iconv)
target_compile_definitions(fuzz_iconv_engine_convert PRIVATE
  VEK_FUZZ_UCONVTAB_DIR="${VEK_ICONV_LOCALE_DIR}/uconvtab")
if(TARGET vek_iconv_tables)
  add_dependencies(fuzz_iconv_engine_convert vek_iconv_tables)
endif()
target_include_directories(fuzz_iconv_engine_convert PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
