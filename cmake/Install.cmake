# What "cmake --install" puts where, and the Debian package made from it.
# Every install rule of the tool is in this file (GNUInstallDirs is included
# at the top level): the program, its shell completion scripts and manual
# pages, both generated at build time, the starting configuration and the
# documentation.

set(TOVRIK_PACKAGE_MAINTAINER "tovrik maintainers <maintainers@tovrik.example>"
    CACHE STRING "Maintainer named in the Debian package")
# The file the tool reads when neither --tovrikconf nor TOVRIK_CONF names one;
# the package's postinst creates it from the starting configuration.
set(TOVRIK_CONFIG_FILE /etc/tovrik/tovrik.conf)
set(TOVRIK_STARTING_CONFIG ${CMAKE_INSTALL_FULL_DATADIR}/tovrik/tovrik.conf)

# A folder of the shell's own, from its pkg-config file when the shell's
# package has one: relative to the install prefix when it lies below the
# shell's own prefix, as it does on Debian. fallback is used otherwise.
function(tovrik_shell_folder var package fallback)
  set(folder ${fallback})
  if(PKG_CONFIG_EXECUTABLE)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=completionsdir ${package}
                    OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=prefix ${package}
                    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND dir AND prefix AND dir MATCHES "^${prefix}/(.+)$")
      set(folder ${CMAKE_MATCH_1})
    elseif(rc EQUAL 0 AND dir)
      set(folder ${dir})
    endif()
  endif()
  set(${var} ${folder} CACHE PATH "Folder of the ${package} completion script")
endfunction()

tovrik_shell_folder(TOVRIK_BASH_COMPLETION_DIR bash-completion
                    ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
tovrik_shell_folder(TOVRIK_FISH_COMPLETION_DIR fish
                    ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
set(TOVRIK_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
    CACHE PATH "Folder of the zsh completion script")
set(TOVRIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tovrik)
set(TOVRIK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tovrik)

# The completion scripts, written by the built tool itself. --emptyconf keeps
# it from reading the build machine's configuration file.
set(completion_dir ${PROJECT_BINARY_DIR}/completion)
set(completion_files "")
foreach(shell bash zsh fish)
  set(file ${completion_dir}/tovrik.${shell})
  add_custom_command(
    OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${file}
            "-DCOMMAND=$<TARGET_FILE:tovrik>;--emptyconf;completion;${shell}"
            -P ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    DEPENDS tovrik ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND completion_files ${file})
endforeach()

# The date of the release, from its changelog entry, dates the manual pages:
# the same source always gives the same pages.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in release_line REGEX "^ -- .*  ")
if(NOT release_line MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog.in: no date in its trailer line: ${release_line}")
endif()
set(release_year ${CMAKE_MATCH_3})
string(FIND "JanFebMarAprMayJunJulAugSepOctNovDec" ${CMAKE_MATCH_2} month_at)
math(EXPR release_month "${month_at} / 3 + 1")
math(EXPR release_day "${CMAKE_MATCH_1}")
foreach(part release_month release_day)
  if(${part} LESS 10)
    set(${part} 0${${part}})
  endif()
endforeach()
set(TOVRIK_RELEASE_DATE ${release_year}-${release_month}-${release_day})

# The manual pages, from the command records and the field tables
# (tools/man_pages.cpp), and each compressed as Debian installs them. A
# build installed under /usr puts the completion scripts where the shells
# look for them, and its pages say so.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(packaged yes)
else()
  set(packaged no)
endif()
foreach(shell BASH ZSH FISH)
  set(installed_${shell} ${TOVRIK_${shell}_COMPLETION_DIR})
  if(NOT IS_ABSOLUTE ${installed_${shell}})
    set(installed_${shell} ${CMAKE_INSTALL_PREFIX}/${installed_${shell}})
  endif()
endforeach()
set(TOVRIK_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(man_gz_dir ${PROJECT_BINARY_DIR}/man-gz)
set(man_stamp ${PROJECT_BINARY_DIR}/man.stamp)
add_custom_command(
  OUTPUT ${man_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOVRIK_MAN_DIR} ${man_gz_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_MAN_DIR} ${man_gz_dir}
  COMMAND man_pages ${TOVRIK_MAN_DIR} version=${PROJECT_VERSION} date=${TOVRIK_RELEASE_DATE}
          start=${TOVRIK_STARTING_CONFIG} packaged=${packaged}
          bash=${installed_BASH}/tovrik zsh=${installed_ZSH}/_tovrik
          fish=${installed_FISH}/tovrik.fish
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOVRIK_MAN_DIR} -DOUTPUT=${man_gz_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${man_stamp}
  DEPENDS man_pages ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
          ${PROJECT_SOURCE_DIR}/packaging/changelog.in
  COMMENT "Writing the manual pages"
  VERBATIM)

# The starting configuration that the package's postinst copies to
# <sysconfdir>/tovrik/tovrik.conf when no file is there, and the package's
# changelog and the admin's README, compressed.
set(TOVRIK_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tovrik.conf.in
               ${TOVRIK_PACKAGE_DIR}/tovrik.conf @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${TOVRIK_PACKAGE_DIR}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.in ${TOVRIK_PACKAGE_DIR}/README @ONLY)
add_custom_command(
  OUTPUT ${TOVRIK_PACKAGE_DIR}/changelog.gz ${TOVRIK_PACKAGE_DIR}/README.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOVRIK_PACKAGE_DIR}/changelog
          -DOUTPUT=${TOVRIK_PACKAGE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOVRIK_PACKAGE_DIR}/README
          -DOUTPUT=${TOVRIK_PACKAGE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${TOVRIK_PACKAGE_DIR}/changelog ${TOVRIK_PACKAGE_DIR}/README
          ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  VERBATIM)

add_custom_target(install_files ALL
                  DEPENDS ${completion_files} ${man_stamp} ${TOVRIK_PACKAGE_DIR}/changelog.gz
                          ${TOVRIK_PACKAGE_DIR}/README.gz)

# A plain build holds the placeholders as its folders: say so when it is
# installed, since the installed tool would use them as relative paths.
set(placeholders "")
set(rows ${TOVRIK_BUILD_PATHS})
while(rows)
  list(POP_FRONT rows name field doc)
  if(TOVRIK_${name} STREQUAL "@${name}@")
    list(APPEND placeholders TOVRIK_${name})
  endif()
endwhile()
if(placeholders)
  list(JOIN placeholders " " placeholders)
  install(CODE "message(WARNING \"tovrik is built with placeholders for its folders (${placeholders}): \"
                \"configure with the package preset, or set those cache variables, for an \"
                \"installation that uses real folders.\")")
endif()

install(TARGETS tovrik RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${completion_dir}/tovrik.bash DESTINATION ${TOVRIK_BASH_COMPLETION_DIR}
        RENAME tovrik)
install(FILES ${completion_dir}/tovrik.zsh DESTINATION ${TOVRIK_ZSH_COMPLETION_DIR}
        RENAME _tovrik)
install(FILES ${completion_dir}/tovrik.fish DESTINATION ${TOVRIK_FISH_COMPLETION_DIR})
install(DIRECTORY ${man_gz_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        FILES_MATCHING PATTERN "*.8.gz")
install(DIRECTORY ${man_gz_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man5
        FILES_MATCHING PATTERN "*.5.gz")
install(FILES ${TOVRIK_PACKAGE_DIR}/tovrik.conf DESTINATION ${TOVRIK_DATA_DIR})
install(FILES ${TOVRIK_PACKAGE_DIR}/README.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${TOVRIK_PACKAGE_DIR}/changelog.gz
        DESTINATION ${TOVRIK_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/tovrik.conf
        DESTINATION ${TOVRIK_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tovrik)

include(cmake/Package.cmake)
