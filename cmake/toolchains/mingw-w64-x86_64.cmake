# Cross build for 64-bit Windows with MinGW-w64's GCC of the posix thread model (std::thread and
# std::mutex need it). The runtime libraries are linked statically, so that the programs run
# without MinGW's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVTL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVTL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVTL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QVTL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVTL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Tests run through Wine, quietly and without questions: its own prefix inside the build folder,
# no debug output, no offer to install Mono or Gecko (which no program here needs), and the
# neutral locale with UTF-8 file names, so that the active code page is 1252 and the system's
# texts are English whatever the locale of the developer.
find_program(QVTL_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
  "WINEDLLOVERRIDES=mscoree,mshtml=" LC_ALL=C.UTF-8 ${QVTL_WINE})
