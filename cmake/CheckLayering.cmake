# Fails when a file of a module includes a header of a module it does not
# build on, directly or through the modules it builds on.
#
#   cmake -DGRAPH=<module graph file> -DSOURCE_DIR=<src> -P CheckLayering.cmake
#
# The graph file holds "module: modules it builds on" lines (Modules.cmake
# writes it). src/main.cpp counts as a module "main" that may use them all.

cmake_minimum_required(VERSION 3.25)

file(STRINGS ${GRAPH} lines)
set(modules "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([a-z_]+):(.*)$" _ "${line}")
  set(m ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" uses)
  separate_arguments(uses)
  list(APPEND modules ${m})
  set(uses_${m} ${uses})
endforeach()

# What each module may include: itself and everything below it.
foreach(m IN LISTS modules)
  set(reach ${m})
  set(todo ${uses_${m}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${uses_${next}})
    endif()
  endwhile()
  set(reach_${m} ${reach})
endforeach()
set(reach_main ${modules})

set(failures "")
foreach(m IN LISTS modules ITEMS main)
  if(m STREQUAL "main")
    set(files ${SOURCE_DIR}/main.cpp)
  else()
    file(GLOB files ${SOURCE_DIR}/${m}/*.h ${SOURCE_DIR}/${m}/*.cpp)
  endif()
  foreach(f IN LISTS files)
    file(STRINGS ${f} includes REGEX "^#include \"[a-z_]+/")
    foreach(inc IN LISTS includes)
      string(REGEX MATCH "^#include \"([a-z_]+)/" _ "${inc}")
      set(target ${CMAKE_MATCH_1})
      if(target IN_LIST modules AND NOT target IN_LIST reach_${m})
        file(RELATIVE_PATH rel ${SOURCE_DIR}/.. ${f})
        list(APPEND failures "${rel}: ${inc}: module ${m} does not build on ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "includes against the module layering:\n${text}")
endif()
list(LENGTH modules count)
message(STATUS "layering: ${count} modules, every include follows it")
