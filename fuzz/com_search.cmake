if(TARGET vek_sadb)
  vek_fuzz(com_search LIBS vek_com vek_sadb vek_cs)
  target_include_directories(fuzz_com_search PRIVATE ${PROJECT_SOURCE_DIR}/com
                                                     ${PROJECT_SOURCE_DIR}/sadb)
endif()
