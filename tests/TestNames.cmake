# Every registered test's name is short enough that each line ctest prints
# for it (count, number, name, dots, result and time) stays within 160
# characters: ctest pads every name to the longest one, so one long name
# widens every line.  Run with -DBUILD_DIR=the build folder.
set(longest 112)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${listing}")
set(too_long)
foreach(test ${tests})
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${test}")
  string(LENGTH "${name}" length)
  if(length GREATER longest)
    string(APPEND too_long "\n  ${name} (${length})")
  endif()
endforeach()
if(too_long)
  message(FATAL_ERROR "test names longer than ${longest} characters:${too_long}")
endif()
list(LENGTH tests count)
message(STATUS "${count} test names, none longer than ${longest} characters")
