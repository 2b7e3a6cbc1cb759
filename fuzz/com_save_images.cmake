vek_fuzz(com_save_images LIBS vek_com)
target_include_directories(fuzz_com_save_images PRIVATE ${PROJECT_SOURCE_DIR}/com)
