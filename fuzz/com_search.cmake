vek_fuzz(com_search LIBS vek_com)
target_include_directories(fuzz_com_search PRIVATE ${PROJECT_SOURCE_DIR}/com)
