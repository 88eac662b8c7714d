# The .deb that CPack builds (cpack in the build folder) from what each part installs: the window
# program with its desktop entry and icon (app/), the qvtl command (cli/).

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
