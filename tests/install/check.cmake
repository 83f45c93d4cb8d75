# Installs the built library into a fresh prefix and checks it there (see
# consume.cmake).
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

set(prefix ${WORK_DIR}/prefix)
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

# The licence goes with the library; the Debian packages' own files do not.
file(GLOB_RECURSE licence RELATIVE ${prefix} ${prefix}/share/doc/*/LICENSE)
if(NOT licence STREQUAL "share/doc/corvane/LICENSE")
  message(FATAL_ERROR "the install holds no share/doc/corvane/LICENSE (it holds: ${licence})")
endif()
file(GLOB_RECURSE debian_files ${prefix}/share/doc/*/copyright ${prefix}/share/doc/*/changelog.Debian.gz)
if(debian_files)
  message(FATAL_ERROR "a plain install holds the Debian packages' files: ${debian_files}")
endif()

check_installed(${prefix} ${WORK_DIR})
