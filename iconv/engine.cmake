# The shipped code-page table "vekcpcs.cfg": copied into the build tree's locale directory
# beside the generated conversion tables (where the tests start the engine), and installed
# with them. Read once, though both the library's and the table generator's files name it.
include_guard(DIRECTORY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vekcpcs.cfg ${VEK_BUILD_LOCALE_DIR}/vekcpcs.cfg
               COPYONLY)
if(NOT VEK_INSTALL_LOCALE_DIR)
  set(VEK_INSTALL_LOCALE_DIR /opt/varnel/locale)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vekcpcs.cfg DESTINATION ${VEK_INSTALL_LOCALE_DIR})
