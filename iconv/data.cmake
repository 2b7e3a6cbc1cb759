# Build-time data of the code-page engine: the conversion table files, one per code set of
# tools/uconvtab/codepages.txt, generated from ICU by tools/uconvtab into
# <build>/locale/uconvtab/ and installed into the installation's locale directory.
set(VEK_ICONV_CODEPAGES ${PROJECT_SOURCE_DIR}/tools/uconvtab/codepages.txt CACHE INTERNAL
    "Code pages with a conversion table: code page, code-set name, ICU name, class")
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
foreach(line IN LISTS vek_codepage_lines)
  string(REGEX REPLACE "^[0-9]+[ \t]+([^ \t]+).*$" "\\1" cs_name "${line}")
  list(APPEND vek_uconvtab_files ${VEK_BUILD_LOCALE_DIR}/uconvtab/${cs_name})
endforeach()

add_custom_command(
  OUTPUT ${vek_uconvtab_files}
  COMMAND uconvtab ${VEK_ICONV_CODEPAGES} ${VEK_BUILD_LOCALE_DIR}/uconvtab
  DEPENDS uconvtab ${VEK_ICONV_CODEPAGES}
  COMMENT "Generating the conversion tables from ICU"
  VERBATIM)
add_custom_target(vek_iconv_tables ALL DEPENDS ${vek_uconvtab_files})
install(FILES ${vek_uconvtab_files} DESTINATION ${VEK_INSTALL_LOCALE_DIR}/uconvtab)
