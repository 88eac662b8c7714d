# Qt for the Windows cross build: the static qtbase that scripts/build-windows-qt builds (or
# finds in its cache), unless QVTL_WINDOWS_QT names another one. The toolchain's root-path mode
# searches packages below CMAKE_FIND_ROOT_PATH only, so the Qt folder goes there as well; the
# build machine's own Qt provides moc, rcc and uic (QT_HOST_PATH).
set(QVTL_WINDOWS_QT "" CACHE PATH
    "Static Qt 6 for MinGW-w64 (empty: the one that scripts/build-windows-qt builds or reuses)")
if(QVTL_WINDOWS_QT)
  set(qvtl_qt_dir ${QVTL_WINDOWS_QT})
else()
  message(STATUS "Qt for Windows: scripts/build-windows-qt (builds it once, about 35 minutes on two cores)")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-windows-qt
                  OUTPUT_VARIABLE qvtl_qt_output
                  RESULT_VARIABLE qvtl_qt_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT qvtl_qt_result EQUAL 0)
    message(FATAL_ERROR "Qt for Windows could not be built (scripts/build-windows-qt failed)")
  endif()
  string(REGEX REPLACE "^.*\n" "" qvtl_qt_dir "${qvtl_qt_output}")
endif()
message(STATUS "Qt for Windows: ${qvtl_qt_dir}")
list(APPEND CMAKE_FIND_ROOT_PATH ${qvtl_qt_dir})
list(APPEND CMAKE_PREFIX_PATH ${qvtl_qt_dir})
set(QT_HOST_PATH /usr CACHE PATH "Qt of the build machine, for moc, rcc and uic")
execute_process(COMMAND gcc -dumpmachine OUTPUT_VARIABLE qvtl_host_triplet
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${qvtl_host_triplet}/cmake CACHE PATH
    "CMake packages of the build machine's Qt")
