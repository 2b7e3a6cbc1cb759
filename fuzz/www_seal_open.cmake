vek_fuzz(www_seal_open LIBS vek_www)
target_include_directories(fuzz_www_seal_open PRIVATE ${PROJECT_SOURCE_DIR}/www)
target_include_directories(fuzz_www_seal_open PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
