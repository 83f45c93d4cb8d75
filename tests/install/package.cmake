# Builds the Debian packages of the build in BUILD_DIR (cpack -G DEB),
# checks their names and what each holds, unpacks them into WORK_DIR with
# dpkg-deb -x (nothing is installed on the system) and checks the unpacked
# tree as an install (see consume.cmake).  scripts/test runs it on a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr.
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

file(GLOB old ${BUILD_DIR}/*.deb ${BUILD_DIR}/*.ddeb)
if(old)
  file(REMOVE ${old})
endif()
execute_process(COMMAND cpack -G DEB WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${out}")
endif()

# The runtime package is named after the library's SONAME version.
file(GLOB runtime ${BUILD_DIR}/libcorvane[0-9]*_*.deb)
list(FILTER runtime EXCLUDE REGEX "-dbgsym_")
list(LENGTH runtime count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one runtime package libcorvaneN, found: ${runtime}")
endif()
get_filename_component(runtime_name ${runtime} NAME)
string(REGEX REPLACE "^libcorvane([0-9]+)_.*" "\\1" soversion ${runtime_name})

# What each package holds, as paths below the unpacked tree; every file of a
# package must match one of its patterns, and each pattern some file.  Each
# package, its -dbgsym one too, has Debian's copyright file and changelog.
set(holds_libcorvane${soversion} "usr/lib/(.+/)?libcorvane\\.so\\.${soversion}(\\..*)?")
set(holds_libcorvane-dev
  "usr/include/(corvane|orlix|orlix/xpath|vastel)/[A-Za-z]+\\.h"
  "usr/lib/(.+/)?libcorvane\\.so"
  "usr/lib/(.+/)?cmake/corvane/corvane[A-Za-z-]*\\.cmake"
  "usr/lib/(.+/)?pkgconfig/corvane\\.pc")
set(holds_corvane-utils "usr/bin/corvane-client" "usr/bin/corvane-echo-component"
  "usr/share/man/man1/corvane-client\\.1\\.gz" "usr/share/man/man1/corvane-echo-component\\.1\\.gz")
set(holds_corvane-doc "usr/share/doc/corvane/guide\\.md" "usr/share/doc/corvane/html/index\\.html"
  "usr/share/doc/corvane/html/.+")
set(holds_debug "usr/lib/debug/\\.build-id/[0-9a-f][0-9a-f]/[0-9a-f]+\\.debug")

set(packages libcorvane${soversion} libcorvane-dev)
# corvane-client runs on the transport library, so its runtime package is
# unpacked with the programs.
set(holds_libcorvane-asio${soversion} "usr/lib/(.+/)?libcorvane_asio\\.so\\.${soversion}(\\..*)?")
if(EXISTS ${BUILD_DIR}/examples/corvane-client)
  list(APPEND packages libcorvane-asio${soversion} corvane-utils)
endif()
file(GLOB doc_package ${BUILD_DIR}/corvane-doc_*.deb)
if(doc_package)
  list(APPEND packages corvane-doc)
endif()
foreach(package ${packages})
  list(APPEND holds_${package} "usr/share/doc/${package}/copyright" "usr/share/doc/${package}/changelog\\.Debian\\.gz")
  # The packages with compiled code have their debug information beside them.
  if(package MATCHES "^(libcorvane[0-9]+|corvane-utils)$")
    list(APPEND debug_packages ${package}-dbgsym)
    set(holds_${package}-dbgsym ${holds_debug} "usr/share/doc/${package}-dbgsym")
  endif()
endforeach()

set(prefix ${WORK_DIR}/unpacked)
foreach(package ${packages} ${debug_packages})
  file(GLOB deb ${BUILD_DIR}/${package}_*.deb ${BUILD_DIR}/${package}_*.ddeb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no package ${package}")
  endif()
  set(alone ${WORK_DIR}/${package})
  file(MAKE_DIRECTORY ${alone} ${prefix})
  run(dpkg-deb -x ${deb} ${alone})
  if(NOT package MATCHES "-dbgsym$")
    run(dpkg-deb -x ${deb} ${prefix})
  endif()
  # The copyright file is the licence in Debian's machine-readable format; a
  # -dbgsym package shares the folder of the package it depends on.
  set(docs ${alone}/usr/share/doc/${package})
  if(package MATCHES "^(.+)-dbgsym$")
    file(READ_SYMLINK ${docs} link)
    if(NOT link STREQUAL CMAKE_MATCH_1)
      message(FATAL_ERROR "${package}'s usr/share/doc/${package} does not link to ${CMAKE_MATCH_1}")
    endif()
    set(docs ${WORK_DIR}/${CMAKE_MATCH_1}/usr/share/doc/${CMAKE_MATCH_1})
  endif()
  file(READ ${docs}/copyright copyright)
  if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     OR NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted, free of charge,")
    message(FATAL_ERROR "${package}'s copyright file is not the licence in the DEP-5 format:\n${copyright}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${alone} ${alone}/*)
  foreach(pattern ${holds_${package}})
    set(matched_${pattern} FALSE)
  endforeach()
  foreach(file ${files})
    set(known FALSE)
    foreach(pattern ${holds_${package}})
      if(file MATCHES "^${pattern}$")
        set(known TRUE)
        set(matched_${pattern} TRUE)
      endif()
    endforeach()
    if(NOT known)
      message(FATAL_ERROR "${package} holds ${file}, which is not its to hold")
    endif()
  endforeach()
  foreach(pattern ${holds_${package}})
    if(NOT matched_${pattern})
      message(FATAL_ERROR "${package} holds nothing like ${pattern}")
    endif()
  endforeach()
endforeach()

# Installed for /usr, no program or library of a package carries a RUNPATH
# or an RPATH.
file(GLOB_RECURSE binaries ${prefix}/usr/bin/* ${prefix}/usr/lib/*.so*)
foreach(binary ${binaries})
  execute_process(COMMAND readelf -d ${binary} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf cannot read ${binary}")
  endif()
  if(dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*")
    message(FATAL_ERROR "${binary} carries ${CMAKE_MATCH_0}")
  endif()
endforeach()

check_installed(${prefix}/usr ${WORK_DIR} LIBRARY_PATH)
message(STATUS "packages checked: ${packages};${debug_packages}")
