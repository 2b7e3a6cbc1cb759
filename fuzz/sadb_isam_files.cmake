if(TARGET vek_sadb_isam)
  vek_fuzz(sadb_isam_files LIBS vek_sadb_isam)
  target_include_directories(fuzz_sadb_isam_files PRIVATE ${PROJECT_SOURCE_DIR}/sadb/isam
                                                          ${PROJECT_SOURCE_DIR}/tests/common)
endif()
