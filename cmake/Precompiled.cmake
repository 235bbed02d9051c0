# Precompiled headers (QUILLON_PCH, on in the test and tsan presets).
#
# Every source parses the same standard headers again, every test source
# GoogleTest's and GoogleMock's, and every source of a GUI library or its
# tests Qt's widget headers: seconds of each translation unit's time even in
# unity batches, and most of it in the small ones (a fuzz target, a
# benchmark). Each set is compiled once per build by a small host target
# below and reused by the targets that need it (REUSE_FROM). A precompiled
# header only serves compiles with the flags it was made with, so there is one
# host per kind: position-independent code comes with Qt, so the Qt users have
# their own hosts.
#
# The headers are included into each source ahead of its own includes, so a
# missing include can hide in these builds; the release build has no
# precompiled headers and finds it.
#
# ccache: the hosts build their headers without a timestamp, and the
# launcher runs ccache with the sloppiness precompiled headers need, so
# their users hit the cache as before.
option(QUILLON_PCH "Precompile the standard, GoogleTest and Qt headers" OFF)

set(QUILLON_PCH_STANDARD
  <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <utility> <vector>)
set(QUILLON_PCH_GTEST <gmock/gmock.h> <gtest/gtest.h>)
set(QUILLON_PCH_QT <QtWidgets>)
set(QUILLON_PCH_QTGUI <QtGui>)

# quillon_pch_host(<name> HEADERS <header>... LIBS <libraries>...): an object
# library of one empty source that builds the headers for the others.
function(quillon_pch_host name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The host of the precompiled headers ${name}.\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

# quillon_use_pch(<target> <kind>): the target's sources include the
# precompiled headers of <kind> first: standard (the standard library's),
# tests (with GoogleTest's), qtgui (with Qt's GUI module), qt (with Qt's
# widgets) or qt_tests (GoogleTest's, the standard and Qt's widgets).
function(quillon_use_pch target kind)
  if(NOT QUILLON_PCH)
    return()
  endif()
  if(NOT TARGET quillon_pch_${kind})
    if(kind STREQUAL "standard")
      quillon_pch_host(quillon_pch_standard HEADERS ${QUILLON_PCH_STANDARD})
    elseif(kind STREQUAL "tests")
      quillon_pch_host(quillon_pch_tests HEADERS ${QUILLON_PCH_GTEST} ${QUILLON_PCH_STANDARD}
                       LIBS GTest::gtest GTest::gmock)
    elseif(kind STREQUAL "qtgui")
      find_package(Qt6 REQUIRED COMPONENTS Gui)
      quillon_pch_host(quillon_pch_qtgui HEADERS ${QUILLON_PCH_STANDARD} ${QUILLON_PCH_QTGUI} LIBS Qt6::Gui)
    elseif(kind STREQUAL "qt")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      quillon_pch_host(quillon_pch_qt HEADERS ${QUILLON_PCH_STANDARD} ${QUILLON_PCH_QT} LIBS Qt6::Widgets)
    elseif(kind STREQUAL "qt_tests")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      quillon_pch_host(quillon_pch_qt_tests HEADERS ${QUILLON_PCH_GTEST} ${QUILLON_PCH_STANDARD} ${QUILLON_PCH_QT}
                       LIBS GTest::gtest GTest::gmock Qt6::Widgets)
    else()
      message(FATAL_ERROR "no precompiled headers of the kind ${kind}")
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM quillon_pch_${kind})
endfunction()
