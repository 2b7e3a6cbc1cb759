vek_fuzz(com_criteria LIBS vek_com)
target_include_directories(fuzz_com_criteria PRIVATE ${PROJECT_SOURCE_DIR}/com)
