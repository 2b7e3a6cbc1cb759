# vek_layout_test(<name> <source>): a test of the layout services, which may read the layout
# engine's private headers (iconv/layout/).
function(vek_layout_test name source)
  vek_iconv_engine_test(${name} SOURCES ${source} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/iconv/layout)
endfunction()

vek_layout_test(test_iconv_layout_object layout_object_test.cc)
vek_layout_test(test_iconv_layout_reorder layout_reorder_test.cc)
vek_layout_test(test_iconv_layout_transform layout_transform_test.cc)
add_dependencies(test_iconv_layout_transform vek_iconv_tables)
target_compile_definitions(test_iconv_layout_transform PRIVATE
  VEK_ICONV_CNV_DIR="${VEK_ICONV_CNV_DIR}")
vek_layout_test(test_iconv_layout_engine layout_engine_test.cc LOCALE)
target_compile_definitions(test_iconv_layout_engine PRIVATE
  VEK_ICONV_CNV_DIR="${VEK_ICONV_CNV_DIR}")
