# Every own target links pellimo_options privately: warnings and sanitizers travel with
# the targets instead of being set for whole directories.
add_library(pellimo_options INTERFACE)
target_compile_options(pellimo_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(PELLIMO_WERROR)
  target_compile_options(pellimo_options INTERFACE -Werror)
endif()
if(ENABLE_SANITIZERS)
  target_compile_options(pellimo_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(pellimo_options INTERFACE -fsanitize=address,undefined)
endif()
