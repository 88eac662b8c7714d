# Include folders that let a target see only the source folders it may use. Each target gets a
# folder of its own in the build tree, holding under their own paths (core/base, tests/support)
# links to just those source folders: `#include "core/store/StoreList.h"` in a file of a lower
# layer finds nothing there, and the repository root is on no include path. Where the file
# system makes no links, the folders' headers are copied instead, and copied again whenever one
# changes or is added.
function(qvtl_include_folders target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    set(source ${PROJECT_SOURCE_DIR}/${folder})
    set(link ${root}/${folder})
    if(NOT IS_DIRECTORY ${source})
      message(FATAL_ERROR "${target}: no source folder ${folder}")
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # A real folder there is an earlier copy: it goes on being a copy. (A link that cannot be
    # made leaves its reason in `unlinked` and the copy below.)
    if(IS_SYMLINK ${link} OR NOT EXISTS ${link})
      file(CREATE_LINK ${source} ${link} RESULT unlinked SYMBOLIC)
    endif()
    if(NOT IS_SYMLINK ${link})
      qvtl_copy_headers(${source} ${link})
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(qvtl_copy_headers source copy)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)
  foreach(header IN LISTS headers)
    # COPYONLY also makes the header a dependency of the configure step.
    configure_file(${source}/${header} ${copy}/${header} COPYONLY)
  endforeach()
endfunction()

# An include by a path from the including file ("../store/StoreList.h") would walk around the
# include folders: none may stand in the given source folders.
function(qvtl_forbid_relative_includes)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
      if(includes)
        message(FATAL_ERROR "${file}: an include by a path relative to the file: ${includes}")
      endif()
    endforeach()
  endforeach()
endfunction()
