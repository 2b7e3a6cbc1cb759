vek_fuzz(com_linedata LIBS vek_com)
target_include_directories(fuzz_com_linedata PRIVATE ${PROJECT_SOURCE_DIR}/com)
