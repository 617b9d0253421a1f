# Flags for our own code only: dependencies are never compiled with these.
add_library(quorv_flags INTERFACE)
target_compile_options(quorv_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Werror
  # Source locations in fatal stops are repository-relative.
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(QUORV_SANITIZE)
  target_compile_options(quorv_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quorv_flags INTERFACE -fsanitize=address,undefined)
endif()
