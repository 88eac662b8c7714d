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

# Tests and benchmarks run the programs through Wine by one launcher made here (its settings are
# explained in wine-run.in), in a prefix of their own inside the build folder.
find_program(QVTL_WINE NAMES wine wine64 REQUIRED)
set(QVTL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QVTL_WINE_LAUNCH "")
execute_process(COMMAND setarch ${CMAKE_HOST_SYSTEM_PROCESSOR} -R true
                RESULT_VARIABLE QVTL_SETARCH_RESULT OUTPUT_QUIET ERROR_QUIET)
if(QVTL_SETARCH_RESULT EQUAL 0)
  set(QVTL_WINE_LAUNCH "setarch ${CMAKE_HOST_SYSTEM_PROCESSOR} -R ")
endif()
set(QVTL_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../wine-run.in ${QVTL_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QVTL_WINE_RUN})
