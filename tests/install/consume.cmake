# check_installed(PREFIX WORK_DIR [LIBRARY_PATH]): the library installed under
# PREFIX works for a project of its own, built once through the CMake package
# and once through pkg-config, and the programs installed with it run as they
# are, without LD_LIBRARY_PATH; with LIBRARY_PATH (programs installed for
# /usr, which carry no RUNPATH, unpacked elsewhere) they are run with
# LD_LIBRARY_PATH naming the unpacked library's folder.  SOURCE_DIR is the
# source tree.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
endfunction()

function(check_installed prefix work)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${work}/build
      -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${work}/build)
  run(${work}/build/consumer)

  file(GLOB pcdir ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  execute_process(COMMAND pkg-config --cflags --libs corvane OUTPUT_VARIABLE flags RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know corvane (looked in ${pcdir})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(c++ -std=c++17 ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${work}/consumer-pc ${flags})
  get_filename_component(libdir ${pcdir} DIRECTORY)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${work}/consumer-pc)

  # A build without the example programs installs none.
  set(library_path --unset=LD_LIBRARY_PATH)
  if(ARGV2 STREQUAL "LIBRARY_PATH")
    set(library_path LD_LIBRARY_PATH=${libdir})
  endif()
  foreach(program corvane-client corvane-echo-component)
    if(EXISTS ${prefix}/bin/${program})
      execute_process(COMMAND ${CMAKE_COMMAND} -E env ${library_path} ${prefix}/bin/${program} --help
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: ${program} ")
        message(FATAL_ERROR "the installed ${program} does not run (status ${rc}):\n${out}${err}")
      endif()
    endif()
  endforeach()
endfunction()
