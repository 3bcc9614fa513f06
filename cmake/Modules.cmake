# The tool is built from modules, one folder of src/ each. A module is a
# static library that names the modules it builds on; that list is the
# layering, and CheckLayering.cmake holds every #include to it.
#
#   tovrik_module(NAME
#                 SOURCES file...
#                 [PUBLIC module-or-library...]    used by the module's headers
#                 [PRIVATE module-or-library...])  used by its sources only

# Warnings, and the sanitizers when TOVRIK_SANITIZE is on, for every target
# of the project's own: the modules, the tool, the tests, benchmarks and fuzzers.
add_library(tovrik_build_flags INTERFACE)
target_compile_options(tovrik_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
if(TOVRIK_SANITIZE)
  set(sanitizers -fsanitize=address,undefined,leak -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(tovrik_build_flags INTERFACE ${sanitizers})
  target_link_options(tovrik_build_flags INTERFACE ${sanitizers})
endif()
# Coverage for libFuzzer in every target, so the fuzzers see into the modules.
if(TOVRIK_FUZZ)
  target_compile_options(tovrik_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Code that is not shipped (tests, build-time generators) is built for compile
# speed, not run speed: in an optimised build without optimisation and with
# line tables only. A sanitizer build keeps its own flags.
set(TOVRIK_COMPILE_SPEED_OPTIONS "")
if(NOT TOVRIK_SANITIZE)
  set(TOVRIK_COMPILE_SPEED_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
endif()

# Where the tests are built so, the headers the test files share are
# precompiled too (tests/CMakeLists.txt), and so are the standard headers the
# modules' sources share (tovrik_module). A sanitizer, fuzzing or release
# build gets no precompiled header.
option(TOVRIK_PRECOMPILE "Precompile the headers that the test files include" ON)
if(TOVRIK_SANITIZE OR TOVRIK_FUZZ OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(TOVRIK_PRECOMPILE OFF)
endif()

set_property(GLOBAL PROPERTY TOVRIK_MODULES "")

function(tovrik_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${name}/)
  add_library(tovrik_${name} STATIC ${arg_SOURCES})
  target_include_directories(tovrik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tovrik_${name} PRIVATE tovrik_build_flags)
  # The standard headers and {fmt} that most sources include, parsed once:
  # util's own (it is built position-independent, for the key module), and
  # tklog's, which the modules above it share.
  if(TOVRIK_PRECOMPILE)
    if(name STREQUAL "util" OR name STREQUAL "tklog")
      target_precompile_headers(tovrik_${name} PRIVATE
          <cstdint> <optional> <string> <string_view> <utility> <vector> <fmt/core.h>)
    else()
      target_precompile_headers(tovrik_${name} REUSE_FROM tovrik_tklog)
    endif()
  endif()
  set(uses "")
  foreach(scope PUBLIC PRIVATE)
    foreach(dep IN LISTS arg_${scope})
      if(dep STREQUAL "fmt::fmt")
        set(dep ${TOVRIK_FMT})  # shared, or built into util (CMakeLists.txt)
      endif()
      if(TARGET tovrik_${dep})
        target_link_libraries(tovrik_${name} ${scope} tovrik_${dep})
        list(APPEND uses ${dep})
      else()
        target_link_libraries(tovrik_${name} ${scope} ${dep})
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TOVRIK_MODULES ${name})
  set_property(GLOBAL PROPERTY TOVRIK_MODULE_USES_${name} ${uses})
endfunction()

# Writes the module graph as "module: modules it builds on" lines, the
# input of CheckLayering.cmake.
function(tovrik_write_module_graph file)
  get_property(modules GLOBAL PROPERTY TOVRIK_MODULES)
  set(text "")
  foreach(m IN LISTS modules)
    get_property(uses GLOBAL PROPERTY TOVRIK_MODULE_USES_${m})
    list(JOIN uses " " uses)
    string(APPEND text "${m}: ${uses}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
