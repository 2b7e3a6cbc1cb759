if(TARGET vek_sadb)
  vek_fuzz(sadb_note_records LIBS vek_sadb vek_cs)
  target_include_directories(fuzz_sadb_note_records PRIVATE ${PROJECT_SOURCE_DIR}/sadb)
endif()
