# Installs the built library into a fresh prefix and builds a small consumer
# against it, once through the CMake package and once through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# The shared library exports its own namespaces and nothing else.
file(GLOB library ${prefix}/lib*/libcorvane.so)
execute_process(COMMAND nm -D --defined-only -C ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm cannot read ${library}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(foreign)
foreach(line ${symbols})
  # "ADDRESS TYPE NAME"; absolute symbols (the version node) name no code.
  if(line MATCHES "^[0-9a-f]+ A " OR line MATCHES
     "^[0-9a-f]+ [A-Za-z] ((typeinfo|typeinfo name|vtable|VTT) for |(non-)?virtual thunk to )?(corvane|orlix|vastel)::")
    continue()
  endif()
  list(APPEND foreign "${line}")
endforeach()
if(foreign)
  string(REPLACE ";" "\n" foreign "${foreign}")
  message(FATAL_ERROR "symbols outside corvane, orlix and vastel are exported:\n${foreign}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)

file(GLOB pcdir ${prefix}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs corvane OUTPUT_VARIABLE flags RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know corvane")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++17 ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${WORK_DIR}/consumer-pc ${flags})
file(GLOB libdir ${prefix}/lib*)
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK_DIR}/consumer-pc)
