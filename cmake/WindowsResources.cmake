# The resources of a Windows program: the icon, the application manifest and the version
# (packaging/windows/), compiled into the executable.
function(qvtl_add_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(QVTL_PROGRAM ${target})
  set(QVTL_FILE_DESCRIPTION ${description})
  set(QVTL_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(QVTL_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(windows_dir ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(QVTL_ICON ${windows_dir}/qvtl-ft4importer.ico)
  set(QVTL_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${windows_dir}/program.manifest.in ${QVTL_MANIFEST} @ONLY)
  configure_file(${windows_dir}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${QVTL_ICON} ${QVTL_MANIFEST})
endfunction()
