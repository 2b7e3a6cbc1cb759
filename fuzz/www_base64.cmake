vek_fuzz(www_base64 LIBS vek_www)
target_include_directories(fuzz_www_base64 PRIVATE ${PROJECT_SOURCE_DIR}/www)
