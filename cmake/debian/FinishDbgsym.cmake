# Run by cpack once the packages are built (CPACK_POST_BUILD_SCRIPTS).  The
# -dbgsym packages that CPack makes by itself lack the copyright file and the
# changelog of every Debian package, and their md5sums name the files by
# CPack's working paths.  Each is unpacked, given /usr/share/doc/PACKAGE as a
# link to the folder of the package it depends on (which holds both, as
# debhelper's debug packages do), its md5sums written anew from its files,
# and packed again.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  get_filename_component(file_name ${package} NAME)
  string(REGEX REPLACE "_.*" "" name ${file_name})
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/finish-dbgsym/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
  endif()
  string(REGEX REPLACE "-dbgsym$" "" parent ${name})
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${parent} ${tree}/usr/share/doc/${name} SYMBOLIC)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/lib/*)
  list(SORT files)
  set(sums "")
  foreach(file ${files})
    file(MD5 ${tree}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${package}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot pack ${package} again")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
