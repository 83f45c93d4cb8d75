# Writes the gzipped manual page of a built program from its --help:
#
#   cmake -DPROGRAM=PATH -DNAME=NAME -DSUMMARY=TEXT -DSOURCE=TEXT -DOUTPUT=FILE.1.gz -P ManPage.cmake
#
# The markup comes from manpage.awk beside this file; gzip -n keeps no name
# or time stamp in the file, so that the same program makes the same page.
foreach(variable PROGRAM NAME SUMMARY SOURCE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
  endif()
endforeach()
execute_process(
  COMMAND ${PROGRAM} --help
  COMMAND awk -v name=${NAME} -v summary=${SUMMARY} -v source=${SOURCE} -f ${CMAKE_CURRENT_LIST_DIR}/manpage.awk
  COMMAND gzip -9n
  OUTPUT_FILE ${OUTPUT}.new
  RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0;0$")
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "no manual page for ${NAME}: ${PROGRAM} --help, awk and gzip ended with ${results}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
