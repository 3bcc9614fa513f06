# Runs COMMAND (a list) and writes its standard output to OUTPUT; fails when
# the command fails.
#
#   cmake -DCOMMAND=<program;args...> -DOUTPUT=<file> -P RunToFile.cmake
execute_process(COMMAND ${COMMAND} OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${COMMAND} failed: ${rc}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
