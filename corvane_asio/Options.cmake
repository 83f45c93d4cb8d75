# Whether the transport library is built: by default when Boost.Asio's
# headers and c-ares are there.
pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
find_path(corvane_asio_header boost/asio.hpp HINTS ${Boost_INCLUDE_DIRS})
if(CARES_FOUND AND corvane_asio_header)
  set(corvane_asio_default ON)
else()
  set(corvane_asio_default OFF)
endif()
option(CORVANE_BUILD_ASIO "Build corvane_asio, the Boost.Asio transport (needs c-ares)" ${corvane_asio_default})
if(CORVANE_BUILD_ASIO AND NOT CARES_FOUND)
  message(FATAL_ERROR "CORVANE_BUILD_ASIO needs c-ares (pkg-config libcares)")
endif()
