vek_fuzz(www_xqdoc LIBS vek_www)
target_include_directories(fuzz_www_xqdoc PRIVATE ${PROJECT_SOURCE_DIR}/www)
