# Searches per second of the Java natives with 8 Java threads against 1, in one run, against
# the scripted archive that serves each connection on its own thread: bench_jni_search.
if(TARGET vekjni AND VEK_TESTS)
  add_executable(bench_search_server ${CMAKE_CURRENT_SOURCE_DIR}/search_server.cc)
  target_link_libraries(bench_search_server PRIVATE vek_com vek_cs vek_xdr_testing GTest::gtest
                                                    Threads::Threads vek_warnings)
  target_include_directories(bench_search_server PRIVATE ${PROJECT_SOURCE_DIR}/tests/common
                                                         ${PROJECT_SOURCE_DIR}/tests/com
                                                         ${PROJECT_SOURCE_DIR}/com)
  target_compile_definitions(bench_search_server PRIVATE
                             VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  if(NOT DEFINED JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
    set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
  endif()
  find_package(Java 17 COMPONENTS Runtime)
  add_custom_target(bench_jni_search
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/java/test/run_java_test.py
            --java ${Java_JAVA_EXECUTABLE} --libdir $<TARGET_FILE_DIR:vekjni>
            --classes ${PROJECT_BINARY_DIR}/java/classes --locale ${VEK_BUILD_LOCALE_DIR}
            --vekweb $<TARGET_FILE:vekweb> --vekarchive $<TARGET_FILE:vekarchive>
            --vekserve $<TARGET_FILE:vekserve> --setup archive --setup serve
            vektest.SearchBench $<TARGET_FILE:bench_search_server>
    DEPENDS bench_search_server vekjni vekjni_java
    USES_TERMINAL VERBATIM)
endif()
