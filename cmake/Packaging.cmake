# The packages that CPack builds (cpack in the build folder) from what each part installs.
# Linux: a .deb with the window program, its desktop entry and icon (app/), the qvtl command
# (cli/), their manual pages, and the copyright, changelog, README, licence and the notices of the
# libraries compiled in under share/doc/<package>/. Windows: the installer and the ZIP a user
# downloads, each with both programs, the README for Windows users, the licence and the notices.

set(QVTL_PACKAGE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

set(CPACK_PACKAGE_NAME "tessaline-importer")
set(CPACK_PACKAGE_VENDOR "Quorvalen")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tessaline-importer")
set(CPACK_PACKAGE_CONTACT "Quorvalen Tessaline developers <tessaline@quorvalen.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${QVTL_PACKAGE_ROOT}/LICENSE)
set(CPACK_STRIP_FILES ON)

# The changelog's newest entry must be the version being packaged, or the package would describe
# another release than the one it holds.
function(qvtl_check_changelog_version changelog)
  file(STRINGS ${changelog} newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^${CPACK_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "${changelog}: the newest entry is not version ${PROJECT_VERSION}: ${newest}")
  endif()
endfunction()

# `source` compressed as Debian wants its documentation (gzip -9, no name or time stamp in the
# header, so that the package builds the same every time) into `output`, built with the programs.
function(qvtl_add_gzipped source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9 -n -c ${source} > ${output}
                     DEPENDS ${source}
                     VERBATIM)
  get_filename_component(name ${output} NAME)
  add_custom_target(gzip_${name} ALL DEPENDS ${output})
endfunction()

function(qvtl_install_manual_page target page)
  if(NOT TARGET ${target})
    return()
  endif()
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  qvtl_add_gzipped(${QVTL_PACKAGE_ROOT}/docs/man/${page} ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

function(qvtl_package_deb)
  set(CPACK_GENERATOR "DEB" PARENT_SCOPE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_SECTION "mail" PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON PARENT_SCOPE)
  # One text: the lines after the summary, each under 80 characters as Debian wants them.
  string(CONCAT description
         "The importer carries a user's anti-spam friends and enemies from a Filtrano\n"
         "4.0 backup file (.fbk) into the Email List and the Domain List of the\n"
         "Quorvalen Tessaline mail application, written back byte for byte in the\n"
         "format that the mail application reads.\n"
         ".\n"
         "The package holds the window program, QVTL_FT4Importer, and the qvtl\n"
         "command, which does the same import from a script and checks whether a list\n"
         "file still loads.")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}" PARENT_SCOPE)

  qvtl_install_manual_page(qvtl qvtl.1)
  qvtl_install_manual_page(QVTL_FT4Importer QVTL_FT4Importer.1)

  # A native package: its changelog is changelog.gz.
  set(changelog ${QVTL_PACKAGE_ROOT}/packaging/debian/changelog)
  qvtl_check_changelog_version(${changelog})
  qvtl_add_gzipped(${changelog} ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${QVTL_PACKAGE_ROOT}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
                ${QVTL_PACKAGE_ROOT}/README.md ${QVTL_PACKAGE_ROOT}/LICENSE
                ${QVTL_PACKAGE_ROOT}/packaging/THIRD-PARTY-NOTICES.txt
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
endfunction()

# Windows: the installer (NSIS, for one user, with the template in packaging/windows/) and the ZIP
# beside it, each with the programs at its top beside the README for Windows users, the licence
# with the extension that Windows opens, and the notices of the libraries compiled in: those of
# Qt and of the code it bundles, with the LGPL's texts, where the window program is built.
function(qvtl_package_windows)
  set(windows_dir ${QVTL_PACKAGE_ROOT}/packaging/windows)
  set(CPACK_GENERATOR "ZIP;NSIS" PARENT_SCOPE)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64" PARENT_SCOPE)
  set(CPACK_MODULE_PATH ${windows_dir} PARENT_SCOPE)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${CPACK_PACKAGE_NAME}" PARENT_SCOPE)
  set(CPACK_NSIS_PACKAGE_NAME "Tessaline list importer ${PROJECT_VERSION}" PARENT_SCOPE)
  set(CPACK_NSIS_DISPLAY_NAME "Tessaline list importer" PARENT_SCOPE)
  set(CPACK_NSIS_MUI_ICON ${windows_dir}/qvtl-ft4importer.ico PARENT_SCOPE)
  set(CPACK_NSIS_MUI_UNIICON ${windows_dir}/qvtl-ft4importer.ico PARENT_SCOPE)
  set(CPACK_NSIS_COMPRESSOR "/SOLID lzma" PARENT_SCOPE)

  install(FILES ${windows_dir}/README.txt DESTINATION .)
  install(FILES ${QVTL_PACKAGE_ROOT}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(notices ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  file(READ ${QVTL_PACKAGE_ROOT}/packaging/THIRD-PARTY-NOTICES.txt text)
  if(TARGET QVTL_FT4Importer)
    file(READ ${windows_dir}/QT-NOTICES.txt qt_text)
    string(APPEND text "\n\n" "${qt_text}")
    install(FILES ${windows_dir}/LICENSE-LGPL-3.0.txt ${windows_dir}/LICENSE-GPL-3.0.txt DESTINATION .)
  endif()
  file(WRITE ${notices} "${text}")
  install(FILES ${notices} DESTINATION .)
endfunction()

# Folders in the packages are rwxr-xr-x whatever the umask of the one who packs.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageDirectories.cmake)

if(WIN32)
  qvtl_package_windows()
else()
  qvtl_package_deb()
endif()
include(CPack)
