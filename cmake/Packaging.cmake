# What `cmake --install` puts in place besides each part's own rules, and the .deb that CPack
# builds from it (cpack -G DEB in the build folder).

# The qvtl command, when the tree has it.
if(TARGET qvtl)
  get_target_property(qvtl_type qvtl TYPE)
  if(qvtl_type STREQUAL "EXECUTABLE")
    install(TARGETS qvtl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

set(CPACK_PACKAGE_NAME "tessaline-importer")
set(CPACK_PACKAGE_VENDOR "Quorvalen")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tessaline-importer")
set(CPACK_PACKAGE_CONTACT "Quorvalen Tessaline developers <tessaline@quorvalen.example>")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
