# The control ids a resource script shares with the C++, written once.
#
# A script names each id the code drives with a #define line of its own
# (`#define kCommonLabel 1189`) and writes the name in its dialogs. Every
# script resources/<folder>/<name>.rc gets a header
# <build>/generated/resources/<folder>/<name>_ids.h holding those names as
# `inline constexpr int32_t`, and the code includes it
# (`#include "resources/quillon/itemdialogs_ids.h"`) instead of declaring the
# numbers itself. Only names in the constants' style (k and a capital letter)
# go into the header; the script's other names (IDC_STATIC) stay its own.
# The value must be a plain number. A line `#pragma code_namespace netident`
# (the reader passes over #pragma lines) puts the names into that namespace. The headers are written when CMake
# configures, so they exist before any target compiles; a changed script
# configures again, and a header is rewritten only when its text changes.

set(QUILLON_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

function(quillon_resource_ids_header script output)
  file(STRINGS ${script} lines REGEX "^[ \t]*#[ \t]*define[ \t]+k[A-Z]")
  file(STRINGS ${script} namespace REGEX "^[ \t]*#[ \t]*pragma[ \t]+code_namespace[ \t]")
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${script})
  set(body "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*define[ \t]+(k[A-Z][A-Za-z0-9_]*)[ \t]+(-?(0x[0-9A-Fa-f]+|[0-9]+))[ \t]*$")
      message(FATAL_ERROR "${shown}: '${line}': a name the code uses needs a plain number")
    endif()
    string(APPEND body "inline constexpr int32_t ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
  endforeach()
  if(namespace)
    if(NOT namespace MATCHES "^[ \t]*#[ \t]*pragma[ \t]+code_namespace[ \t]+([a-z][a-z0-9_]*)[ \t]*$")
      message(FATAL_ERROR "${shown}: '${namespace}': one namespace of lower-case letters")
    endif()
    set(body "namespace ${CMAKE_MATCH_1} {\n\n${body}\n} // namespace ${CMAKE_MATCH_1}\n")
  endif()
  set(text "// Generated from ${shown} when CMake configures; do not edit.\n#pragma once\n\n#include <cstdint>\n\n${body}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}")
endfunction()

file(GLOB_RECURSE quillon_resource_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.rc)
foreach(script IN LISTS quillon_resource_scripts)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${script})
  string(REGEX REPLACE "\\.rc$" "_ids.h" relative "${relative}")
  quillon_resource_ids_header(${script} ${QUILLON_GENERATED_DIR}/${relative})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
endforeach()
include_directories(${QUILLON_GENERATED_DIR})
