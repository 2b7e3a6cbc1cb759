vek_fuzz(www_cookie LIBS vek_www)
target_include_directories(fuzz_www_cookie PRIVATE ${PROJECT_SOURCE_DIR}/www)
