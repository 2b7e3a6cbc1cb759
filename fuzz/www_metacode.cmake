vek_fuzz(www_metacode LIBS vek_www)
target_include_directories(fuzz_www_metacode PRIVATE ${PROJECT_SOURCE_DIR}/www)
