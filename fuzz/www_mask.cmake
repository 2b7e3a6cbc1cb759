vek_fuzz(www_mask LIBS vek_www)
target_include_directories(fuzz_www_mask PRIVATE ${PROJECT_SOURCE_DIR}/www)
