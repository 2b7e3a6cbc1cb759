vek_fuzz(com_doc_ids LIBS vek_com)
target_include_directories(fuzz_com_doc_ids PRIVATE ${PROJECT_SOURCE_DIR}/com)
