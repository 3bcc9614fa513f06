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

# The manual pages, from the command records (tools/man_pages.cpp), and each
# compressed as Debian installs them.
set(TOVRIK_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(man_gz_dir ${PROJECT_BINARY_DIR}/man-gz)
set(man_stamp ${PROJECT_BINARY_DIR}/man.stamp)
add_custom_command(
  OUTPUT ${man_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOVRIK_MAN_DIR} ${man_gz_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_MAN_DIR} ${man_gz_dir}
  COMMAND man_pages ${TOVRIK_MAN_DIR} ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOVRIK_MAN_DIR} -DOUTPUT=${man_gz_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${man_stamp}
  DEPENDS man_pages ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  COMMENT "Writing the manual pages"
  VERBATIM)

# The starting configuration that the package's postinst copies to
# <sysconfdir>/tovrik/tovrik.conf when no file is there, and the package's
# changelog, compressed.
set(TOVRIK_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tovrik.conf.in
               ${TOVRIK_PACKAGE_DIR}/tovrik.conf @ONLY)
# Dated by SOURCE_DATE_EPOCH, else by the last commit, so that the same
# commit always gives the same changelog.
set(changelog_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT changelog_epoch)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE changelog_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(changelog_epoch "")
  endif()
endif()
if(changelog_epoch)
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${changelog_epoch})
  string(TIMESTAMP TOVRIK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
else()
  string(TIMESTAMP TOVRIK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${TOVRIK_PACKAGE_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${TOVRIK_PACKAGE_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOVRIK_PACKAGE_DIR}/changelog
          -DOUTPUT=${TOVRIK_PACKAGE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${TOVRIK_PACKAGE_DIR}/changelog ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  VERBATIM)

add_custom_target(install_files ALL
                  DEPENDS ${completion_files} ${man_stamp} ${TOVRIK_PACKAGE_DIR}/changelog.gz)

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
install(FILES ${TOVRIK_PACKAGE_DIR}/tovrik.conf DESTINATION ${TOVRIK_DATA_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${TOVRIK_PACKAGE_DIR}/changelog.gz
        DESTINATION ${TOVRIK_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/tovrik.conf DESTINATION ${TOVRIK_DOC_DIR}/examples)

include(cmake/Package.cmake)
