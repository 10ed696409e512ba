# Reads the project's CMake files as a Windows build would (WIN32 set, the window built) and
# prints what compiling its program sources needs, one item a line after CMake's "-- ":
#   define NAME[=VALUE]   a definition every target gets
#   include DIR           a source folder of a library
#   source FILE           a C++ source of a library or program under src/
# Run in script mode: cmake -P scripts/windows-sources.cmake
# CMake itself evaluates the conditions; the commands that would define targets only report
# them. A command that cannot run in script mode and has no stand-in here stops the script,
# so a new kind of command in the CMake files is noticed rather than skipped.

set(WIN32 1)
unset(UNIX)
unset(APPLE)
set(CMAKE_DL_LIBS "")
# Files the CMake files write (include(CPack) writes its configuration into the binary
# folder, in script mode the current one) go to DVZ_SCRATCH when given.
if(DVZ_SCRATCH)
  set(CMAKE_BINARY_DIR "${DVZ_SCRATCH}")
endif()
set(DVZ_TOP "${CMAKE_CURRENT_LIST_DIR}/..")
get_filename_component(DVZ_TOP "${DVZ_TOP}" ABSOLUTE)

macro(project name)
  cmake_parse_arguments(DVZ_PROJECT "" "VERSION" "LANGUAGES" ${ARGN})
  set(PROJECT_VERSION "${DVZ_PROJECT_VERSION}")
  set(PROJECT_SOURCE_DIR "${DVZ_TOP}")
endmacro()

# Only the program: the benchmarks and tests are not part of the Windows check.
function(add_subdirectory dir)
  get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH rel "${DVZ_TOP}" "${dir}")
  if(NOT rel MATCHES "^src(/|$)")
    return()
  endif()
  if(NOT rel STREQUAL "src")
    message(STATUS "include ${dir}")
  endif()
  set(CMAKE_CURRENT_SOURCE_DIR "${dir}")
  include("${dir}/CMakeLists.txt")
endfunction()

function(dvz_report_sources)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "\\.cpp$")
      get_filename_component(file "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      message(STATUS "source ${file}")
    endif()
  endforeach()
endfunction()
function(add_library name)
  dvz_report_sources(${ARGN})
endfunction()
function(add_executable name)
  dvz_report_sources(${ARGN})
endfunction()

function(target_compile_definitions name)
  if(name STREQUAL "dvz_options")
    foreach(item IN LISTS ARGN)
      if(NOT item MATCHES "^(INTERFACE|PUBLIC|PRIVATE)$")
        message(STATUS "define ${item}")
      endif()
    endforeach()
  endif()
endfunction()

# What only matters for real targets.
foreach(command find_package pkg_check_modules target_link_libraries target_include_directories
                target_compile_options target_link_options set_target_properties enable_testing)
  cmake_language(EVAL CODE "function(${command})\nendfunction()")
endforeach()

set(CMAKE_CURRENT_SOURCE_DIR "${DVZ_TOP}")
include("${DVZ_TOP}/CMakeLists.txt")
