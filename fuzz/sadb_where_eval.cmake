if(TARGET vek_sadb)
  vek_fuzz(sadb_where_eval LIBS vek_sadb vek_cs)
  target_include_directories(fuzz_sadb_where_eval PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()
