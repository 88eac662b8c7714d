# Project-wide compile settings, attached to targets through qvtl_settings.
add_library(qvtl_settings INTERFACE)
target_compile_options(qvtl_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor)
if(QVTL_WERROR)
  target_compile_options(qvtl_settings INTERFACE -Werror)
endif()
if(QVTL_SANITIZE)
  target_compile_options(qvtl_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qvtl_settings INTERFACE -fsanitize=address,undefined)
endif()
