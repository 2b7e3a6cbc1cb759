find_package(Threads REQUIRED)

# vek_warnings: the warning flags of the project's own code. Every library, test, benchmark,
# fuzz target and tool links it privately, so the flags reach the project's sources and
# nothing else that a consumer builds (system headers and GoogleTest keep their own).
add_library(vek_warnings INTERFACE)
target_compile_options(vek_warnings INTERFACE -Wall -Wextra $<$<BOOL:${VEK_WERROR}>:-Werror>)

# vek_library(<name> <sources>...): one static library per directory, public headers in inc/.
# Which library may include which header is the table of tools/layering/allowed_edges.txt,
# checked by the test_layering case.
function(vek_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/inc
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE vek_warnings)
endfunction()

# vek_test(<name> SOURCES <files>... [LIBS <libs>...] [LOCK <resource>...]
#          [ENV <VAR=value>...])
# A GoogleTest program whose cases CTest runs one by one. TEST_DATA_DIR names the
# data/ folder beside the test's sources, VEK_BUILD_LOCALE_DIR the build tree's locale
# directory (a test that reads the generated tables or the catalogue also depends on the
# target that makes them). LOCK serialises tests that share fixed paths such as /opt/varnel.
function(vek_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LOCK;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads
                                        vek_warnings)
  # tests/common holds the helpers every directory's tests share.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_definitions(${name} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
  set(props TIMEOUT 300)
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_LOCK}")
  endif()
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# vek_fuzz(<name> LIBS <libs>...): fuzz/<name>.cc over fuzz/corpus/<name>/. The CTest case
# replays the corpus and then mutates for a bounded number of runs. VEK_BUILD_LOCALE_DIR
# names the build tree's locale directory, as for the tests.
function(vek_fuzz name)
  cmake_parse_arguments(F "" "RUNS" "LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(fuzz_${name} ${name}.cc)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} vek_warnings)
  target_compile_definitions(fuzz_${name} PRIVATE VEK_BUILD_LOCALE_DIR="${VEK_BUILD_LOCALE_DIR}")
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/work_${name})
  add_test(NAME fuzz_${name}
           COMMAND fuzz_${name} -runs=${F_RUNS} -max_total_time=120 -rss_limit_mb=2048
                   ${CMAKE_CURRENT_BINARY_DIR}/work_${name} ${corpus})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

