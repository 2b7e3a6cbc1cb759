if(TARGET vek_sadb)
  vek_fuzz(sadb_query_file LIBS vek_sadb vek_cs)
  target_include_directories(fuzz_sadb_query_file PRIVATE ${PROJECT_SOURCE_DIR}/sadb)
endif()
