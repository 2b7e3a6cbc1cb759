# Converter-module tests (included from CMakeLists.txt): the modules over the conversion
# tables the build generates into the build tree's locale directory.
function(vek_iconv_modules_test name)
  vek_test(${name} SOURCES ${ARGN} LIBS vek_iconv ICU::uc ICU::data)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/iconv/modules)
  target_compile_definitions(${name} PRIVATE
    VEK_ICONV_CODEPAGES="${VEK_ICONV_CODEPAGES}"
    VEK_ICONV_CNV_DIR="${VEK_ICONV_CNV_DIR}")
  add_dependencies(${name} vek_iconv_tables)
endfunction()

vek_iconv_modules_test(test_iconv_modules_oracle modules_oracle_test.cc)
vek_iconv_modules_test(test_iconv_modules_utf8 modules_utf8_test.cc)
vek_iconv_modules_test(test_iconv_modules_table modules_table_test.cc)
vek_iconv_modules_test(test_iconv_modules_dispatch modules_dispatch_test.cc)
vek_iconv_modules_test(test_iconv_modules_units modules_units_test.cc)
vek_iconv_modules_test(test_iconv_modules_glibc modules_glibc_test.cc)
target_compile_definitions(test_iconv_modules_glibc PRIVATE
                           VEK_UCM_DIR="${PROJECT_SOURCE_DIR}/tools/uconvtab/ucm")
