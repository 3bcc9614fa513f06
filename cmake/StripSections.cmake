# Run by CPack before it builds the package (CPACK_PRE_BUILD_SCRIPTS): takes
# the .comment and .note sections out of the tool and its key module, as
# dh_strip does for a Debian package, after CPack's own strip.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/sbin/tovrik"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/tovrik-tls.so")
if(NOT programs)
  message(FATAL_ERROR "StripSections: no program below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_TOVRIK_STRIP} --remove-section=.comment --remove-section=.note
                          ${program}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "StripSections: ${CPACK_TOVRIK_STRIP} ${program} failed: ${rc}")
  endif()
endforeach()
