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
  # A target with the property VELNA_RELEASE_RULES is compiled without it, as
  # a release build is: the tests of what such a build ignores.
  target_compile_definitions(velna_options INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELNA_RELEASE_RULES>>>:VELNA_AUTOMATION=1>)
endif()
target_compile_definitions(velna_options INTERFACE VELNA_VERSION="${PROJECT_VERSION}")

# Each target's sources are compiled a few at a time in one unit: the heavy
# headers (JSON, Asio, GoogleTest) are then parsed and their templates
# instantiated once per batch instead of once per file.
option(VELNA_UNITY_BUILD "Compile sources in batches" ON)
if(VELNA_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # GCC takes every .cpp of a batch but the first for a header and warns of
  # their anonymous-namespace types inside named ones (coroutine frames), a
  # finding that means something only in real headers.
  target_compile_options(velna_options INTERFACE -Wno-subobject-linkage)
endif()
