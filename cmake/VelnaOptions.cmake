# Compile options shared by every target of the project (not by third-party code).
add_library(velna_options INTERFACE)
target_compile_options(velna_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
if(VELNA_WERROR)
  target_compile_options(velna_options INTERFACE -Werror)
endif()
if(VELNA_SANITIZE)
  target_compile_options(velna_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(velna_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELNA_AUTOMATION)
  target_compile_definitions(velna_options INTERFACE VELNA_AUTOMATION=1)
endif()
target_compile_definitions(velna_options INTERFACE VELNA_VERSION="${PROJECT_VERSION}")
