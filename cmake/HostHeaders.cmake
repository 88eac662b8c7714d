# Header-only libraries taken from the build machine in a cross build (CLI11, nlohmann-json):
# their own folders are copied into the build tree, so that the target's compiler never sees the
# build machine's whole include folder.
function(qvtl_host_header_library target folder)
  find_path(QVTL_HOST_${folder}_PARENT ${folder} PATHS /usr/include /usr/local/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(staged ${CMAKE_BINARY_DIR}/host-headers)
  file(COPY ${QVTL_HOST_${folder}_PARENT}/${folder} DESTINATION ${staged})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${staged})
endfunction()

if(CMAKE_CROSSCOMPILING)
  qvtl_host_header_library(CLI11::CLI11 CLI)
  qvtl_host_header_library(nlohmann_json::nlohmann_json nlohmann)
endif()
