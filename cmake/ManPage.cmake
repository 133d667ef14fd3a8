# Makes a man page from a program's --help with help2man, marks it as UTF-8 (the help is Russian)
# and writes the compressed copy that is installed.
#
#   cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=.../cronal.1 -DNAME="..." -DSOURCE="Cronal 1.0.0.0"
#         [-DHELP_OPTION=--help-all] [-DVERSION_STRING=...] -P ManPage.cmake

set(args --no-info --locale=C.UTF-8 --section=1 "--name=${NAME}" "--source=${SOURCE}" "--manual=User Commands")
if(HELP_OPTION)
  list(APPEND args "--help-option=${HELP_OPTION}")
endif()
if(VERSION_STRING)
  list(APPEND args "--version-string=${VERSION_STRING}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HELP2MAN} ${args} ${PROGRAM}
  OUTPUT_VARIABLE page
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM} failed: ${errors}")
endif()
file(WRITE ${OUTPUT} ".\\\" -*- coding: UTF-8 -*-\n${page}")

# Compressed without a name or time stamp, so the package is the same on every build.
execute_process(COMMAND gzip -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${OUTPUT} failed")
endif()
