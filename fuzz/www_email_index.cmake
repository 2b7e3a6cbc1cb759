vek_fuzz(www_email_index LIBS vek_www)
target_include_directories(fuzz_www_email_index PRIVATE ${PROJECT_SOURCE_DIR}/www)
