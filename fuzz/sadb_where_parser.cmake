if(TARGET vek_sadb)
  vek_fuzz(sadb_where_parser LIBS vek_sadb vek_cs)
  target_include_directories(fuzz_sadb_where_parser PRIVATE ${PROJECT_SOURCE_DIR}/sadb)
endif()
