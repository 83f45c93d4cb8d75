# Installs the build into a fresh prefix and builds a project of its own
# against the transport library there, once through the CMake package's asio
# component and once through pkg-config; the library exports only its own
# namespace and Boost's (see corvane_asio/corvane_asio.map).
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(source ${CMAKE_CURRENT_LIST_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${source} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/asio_consumer)

file(GLOB pcdir ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
execute_process(COMMAND pkg-config --cflags --libs corvane_asio OUTPUT_VARIABLE flags RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know corvane_asio (looked in ${pcdir})")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++17 ${source}/main.cpp -o ${WORK_DIR}/asio_consumer-pc ${flags})
get_filename_component(libdir ${pcdir} DIRECTORY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/asio_consumer-pc)

file(GLOB library ${libdir}/libcorvane_asio.so)
execute_process(COMMAND nm -D --defined-only -C ${library} OUTPUT_VARIABLE symbols)
string(REPLACE "\n" ";" symbols "${symbols}")
foreach(line ${symbols})
  if(NOT line MATCHES "^[0-9a-f]+ A " AND NOT line MATCHES
     "^[0-9a-f]+ [A-Za-z] ((typeinfo|typeinfo name|vtable|VTT|guard variable|TLS init function|TLS wrapper function) for |(non-)?virtual thunk to )?(corvane::asio|boost)::")
    message(FATAL_ERROR "libcorvane_asio exports a symbol outside corvane::asio and boost: ${line}")
  endif()
endforeach()

# The core library links neither Asio's c-ares nor a thread library of its own.
file(GLOB core ${libdir}/libcorvane.so)
execute_process(COMMAND objdump -p ${core} OUTPUT_VARIABLE needed)
if(needed MATCHES "NEEDED +libcares")
  message(FATAL_ERROR "libcorvane links c-ares")
endif()

# The bot, when built, runs from the install as it is.
if(EXISTS ${prefix}/bin/corvane-bot)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/corvane-bot --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: corvane-bot ")
    message(FATAL_ERROR "the installed corvane-bot does not run (status ${rc}):\n${out}${err}")
  endif()
endif()
