# quillon_subsystem(<name> [DEPS <targets>...] [LIBS <libraries>...]
#                   [TEST_LIBS <libraries>...] [TSAN_TESTS <gtest filter>])
#
# One static library per subsystem folder, made of every .cpp beside this
# CMakeLists.txt except the *_test.cpp files; those form <name>_tests, a
# GoogleTest executable registered with CTest under the label <name>.
#
# TSAN_TESTS names the tests that exercise threads (a GoogleTest filter such
# as "CThread*:EventFlag*"): they carry the label tsan as well, and the tsan
# preset runs them under ThreadSanitizer. The executables that hold such tests
# are collected in the global property QUILLON_TSAN_TEST_TARGETS.
function(quillon_subsystem name)
  cmake_parse_arguments(ARG "" "TSAN_TESTS" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(${name} STATIC ${sources})
  # Each library brings only its own folder onto the include path of what
  # links it: its include root holds a single link, <name>, to this folder.
  # Sources write "<name>/File.h", which resolves only for the libraries
  # linked (DEPS and theirs), so an include of a higher layer fails to build.
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${name} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY QUILLON_LIBRARIES ${name})

  if(QUILLON_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QUILLON_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    if(ARG_TSAN_TESTS)
      # Two complementary discoveries: every other test with the folder's
      # label, the thread tests with the folder's label and tsan. A label list
      # cannot pass through gtest_discover_tests, so a script included after
      # the discovered tests adds tsan to the list of names it recorded.
      gtest_discover_tests(${name}_tests
        TEST_FILTER "-${ARG_TSAN_TESTS}"
        PROPERTIES LABELS ${name}
        DISCOVERY_TIMEOUT 60)
      gtest_discover_tests(${name}_tests
        TEST_FILTER "${ARG_TSAN_TESTS}"
        TEST_LIST ${name}_tsan_tests
        PROPERTIES LABELS ${name}
        DISCOVERY_TIMEOUT 60)
      set(labeller "${CMAKE_CURRENT_BINARY_DIR}/${name}_tsan_labels.cmake")
      file(WRITE "${labeller}"
        "if(${name}_tsan_tests)\n"
        "  set_tests_properties(\${${name}_tsan_tests} PROPERTIES LABELS \"${name};tsan\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labeller}")
      set_property(GLOBAL APPEND PROPERTY QUILLON_TSAN_TEST_TARGETS ${name}_tests)
    else()
      gtest_discover_tests(${name}_tests
        PROPERTIES LABELS ${name}
        DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
