# Runs check_core_includes.cmake over one-file folders: each forbidden include
# must fail the check, each allowed one must pass.
#   cmake -DWORK=<scratch folder> -P check_core_includes_test.cmake
set(refused
  "#include \"host/io/relay_command.h\""
  "#include \"../../host/app/app.h\""
  "  #  include <gtk/gtk.h>"
  "#include <gdk/gdkx.h>"
  "#include <glib.h>"
  "#include <glib-object.h>"
  "#include <gio/gio.h>"
  "#include <webkit2/webkit2.h>"
  "#include <JavaScriptCore/JavaScript.h>"
  "#include <libsoup/soup.h>")
set(allowed
  "#include <string>"
  "#include \"core/http/relay_client.h\""
  "#include \"core/api/host_name.h\""
  "#include <gtest/gtest.h>"
  "#include <gmock/gmock.h>"
  "// #include in a comment: host/app/app.h")
function(check_case text expect_failure index)
  set(dir "${WORK}/case_${index}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/module/source.cpp" "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -P ${CMAKE_CURRENT_LIST_DIR}/check_core_includes.cmake
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(expect_failure AND result EQUAL 0)
    message(SEND_ERROR "not refused: ${text}")
  elseif(NOT expect_failure AND NOT result EQUAL 0)
    message(SEND_ERROR "refused: ${text}")
  endif()
endfunction()
set(index 0)
foreach(text IN LISTS refused)
  math(EXPR index "${index} + 1")
  check_case("${text}" TRUE ${index})
endforeach()
foreach(text IN LISTS allowed)
  math(EXPR index "${index} + 1")
  check_case("${text}" FALSE ${index})
endforeach()
