# Read by cpack before it packages anything (CPACK_PROJECT_CONFIG_FILE): the
# Debian packages name a maintainer, and the build has none to make up.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "the Debian packages need a maintainer: configure with "
    "-DCORVANE_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\" (the person or team who builds and "
    "distributes them; it is \"${CPACK_PACKAGE_CONTACT}\")")
endif()
