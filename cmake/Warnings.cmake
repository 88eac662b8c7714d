# Project-wide compile settings, attached to targets through qvtl_settings: the warnings of the
# compiler in use, and what the Windows headers need.
add_library(qvtl_settings INTERFACE)
if(MSVC)
  target_compile_options(qvtl_settings INTERFACE /W4 /permissive- /utf-8)
  if(QVTL_WERROR)
    target_compile_options(qvtl_settings INTERFACE /WX)
  endif()
else()
  target_compile_options(qvtl_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor)
  if(QVTL_WERROR)
    target_compile_options(qvtl_settings INTERFACE -Werror)
  endif()
endif()
if(WIN32)
  # Windows 7 and later (CompareStringEx, LCIDToLocaleName); the wide-character API; no min/max
  # macros in the way of the standard library's.
  target_compile_definitions(qvtl_settings INTERFACE
    _WIN32_WINNT=0x0601 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
if(QVTL_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "QVTL_SANITIZE needs GCC or Clang")
  endif()
  target_compile_options(qvtl_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qvtl_settings INTERFACE -fsanitize=address,undefined)
endif()
