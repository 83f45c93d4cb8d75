# Installs the built library into a fresh prefix and checks it there (see
# consume.cmake).
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
check_installed(${prefix} ${WORK_DIR})
