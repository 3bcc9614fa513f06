# Compresses INPUT (a file, or every file of a folder) into the folder OUTPUT
# as <name>.gz, the way Debian compresses documentation: gzip -9n, so that the
# result holds no name or time stamp.
#
#   cmake -DINPUT=<file or folder> -DOUTPUT=<folder> -P Gzip.cmake
if(IS_DIRECTORY ${INPUT})
  file(GLOB files ${INPUT}/*)
else()
  set(files ${INPUT})
endif()
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  execute_process(COMMAND gzip -9nc ${f} OUTPUT_FILE ${OUTPUT}/${name}.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${f} failed: ${rc}")
  endif()
endforeach()
