# Build-time data of the code-page engine: the conversion table files, one per code set of
# tools/uconvtab/codepages.txt, generated from ICU by tools/uconvtab into
# <build>/locale/uconvtab/ and installed into the installation's locale directory. Pages
# that ICU's packaged data lacks come from the mapping files in tools/uconvtab/ucm/, which
# ICU's makeconv (Debian's icu-devtools) compiles into <build>/uconvtab-cnv/ first.
set(VEK_ICONV_CODEPAGES ${PROJECT_SOURCE_DIR}/tools/uconvtab/codepages.txt CACHE INTERNAL
    "Code pages with a conversion table: code page, code-set name, ICU name, class")
set(VEK_ICONV_CNV_DIR ${PROJECT_BINARY_DIR}/uconvtab-cnv CACHE INTERNAL
    "ICU converters compiled from tools/uconvtab/ucm/ for the table generator and the tests")
set(VEK_INSTALL_LOCALE_DIR /opt/varnel/locale)

# The shipped code-page table that lists these code sets is the engine's.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/engine.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/engine.cmake)
endif()

find_package(ICU COMPONENTS uc data i18n)
if(NOT ICU_FOUND)
  return()
endif()

file(STRINGS ${VEK_ICONV_CODEPAGES} vek_codepage_lines REGEX "^[0-9]")
set(vek_uconvtab_files)
set(vek_ucm_files)
set(vek_cnv_files)
foreach(line IN LISTS vek_codepage_lines)
  string(REGEX REPLACE "^[0-9]+[ \t]+([^ \t]+).*$" "\\1" cs_name "${line}")
  list(APPEND vek_uconvtab_files ${VEK_BUILD_LOCALE_DIR}/uconvtab/${cs_name})
  if(line MATCHES "^[0-9]+[ \t]+[^ \t]+[ \t]+([^ \t]+)\\.ucm[ \t]")
    list(APPEND vek_ucm_files ${PROJECT_SOURCE_DIR}/tools/uconvtab/ucm/${CMAKE_MATCH_1}.ucm)
    list(APPEND vek_cnv_files ${VEK_ICONV_CNV_DIR}/${CMAKE_MATCH_1}.cnv)
  endif()
endforeach()

if(vek_ucm_files)
  find_program(VEK_MAKECONV makeconv)
  if(NOT VEK_MAKECONV)
    message(FATAL_ERROR "ICU's makeconv (Debian package icu-devtools) is needed to compile "
                        "the mapping files of tools/uconvtab/ucm/")
  endif()
  add_custom_command(
    OUTPUT ${vek_cnv_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEK_ICONV_CNV_DIR}
    COMMAND ${VEK_MAKECONV} -q -d ${VEK_ICONV_CNV_DIR} ${vek_ucm_files}
    DEPENDS ${vek_ucm_files}
    COMMENT "Compiling the code-page mapping files with ICU's makeconv"
    VERBATIM)
endif()

add_custom_command(
  OUTPUT ${vek_uconvtab_files}
  COMMAND uconvtab ${VEK_ICONV_CODEPAGES} ${VEK_BUILD_LOCALE_DIR}/uconvtab ${VEK_ICONV_CNV_DIR}
  DEPENDS uconvtab ${VEK_ICONV_CODEPAGES} ${vek_cnv_files}
  COMMENT "Generating the conversion tables from ICU"
  VERBATIM)
add_custom_target(vek_iconv_tables ALL DEPENDS ${vek_uconvtab_files})
install(FILES ${vek_uconvtab_files} DESTINATION ${VEK_INSTALL_LOCALE_DIR}/uconvtab)
