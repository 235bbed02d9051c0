# quillon_subsystem(<name> [DEPS <targets>...] [LIBS <libraries>...]
#                   [TEST_LIBS <libraries>...] [SHARDS <n>])
#
# One static library per subsystem folder, made of every .cpp beside this
# CMakeLists.txt except the *_test.cpp files; those form <name>_tests, a
# GoogleTest executable registered with CTest under the label <name>.
#
# The executable runs as SHARDS CTest entries that each run a share of its
# tests (GoogleTest's own sharding), so a long one does not hold up the
# others; without SHARDS, one entry per eight test files. Its main
# (testkit/TestMain.cpp) gives it a temporary home folder of its own.
#
# ThreadSanitizer: a subsystem whose sources or tests start threads (they
# name one of the thread starters below) has all its tests labelled tsan as
# well, and the tsan preset builds and runs them. Nothing lists threaded
# tests by hand: a new test that starts a thread is covered by the rule.
set(QUILLON_THREAD_STARTERS
  "std::thread" "std::jthread" "std::async" "CThread" "voThread" "ProcessQueue"
  "CreatevoTimer" "FormPoster" "pthread_create")

function(quillon_starts_threads out)
  set(found FALSE)
  list(JOIN QUILLON_THREAD_STARTERS "|" pattern)
  string(REPLACE ":" "\\:" pattern "${pattern}")
  foreach(file ${ARGN})
    file(STRINGS ${file} hits REGEX "(${pattern})")
    if(hits)
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# quillon_add_gtest(<target> LABEL <label> [SHARDS <n>] [TSAN]): the CTest
# entries of one GoogleTest executable.
function(quillon_add_gtest target)
  cmake_parse_arguments(ARG "TSAN" "LABEL;SHARDS" "" ${ARGN})
  set(labels ${ARG_LABEL})
  if(ARG_TSAN)
    list(APPEND labels tsan)
    set_property(GLOBAL APPEND PROPERTY QUILLON_TSAN_TEST_TARGETS ${target})
  endif()
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${ARG_LABEL} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${ARG_LABEL} PROPERTIES LABELS "${labels}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${ARG_LABEL}.${index})
    add_test(NAME ${test} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES LABELS "${labels}"
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# Every header compiles on its own (QUILLON_CHECK_HEADERS, on in the test
# preset): a header that needs a declaration includes it. The builds cannot
# show this themselves: the test and tsan builds include the precompiled
# headers first, and unity batches put other sources' includes ahead of a
# header, so a missing include stays hidden until a batch of another build
# (the release build's, without precompiled headers) happens to need it.
# Each header gets a translation unit of its own that includes it alone,
# with its library's settings and neither precompiled headers nor batches.
# They are left out of the default build (about 700 more compiles): the
# target check_headers builds the libraries' headers, which scripts/test.sh
# runs; check_test_headers the tests' own (*_test.h), which only the test
# build includes and which cost the most to compile.
option(QUILLON_CHECK_HEADERS "Compile every header on its own" OFF)

# quillon_check_headers(<target> PREFIX <include prefix> HEADERS <header>...
#                       [LIBS <libraries>...] [DEFINITIONS <definitions>...] [LIST <property>]):
# the object library <target>_headers (or NAME), one source per header that
# includes "<prefix>/<header name>" and nothing else, built with the settings
# of <target> (or of LIBS) and the DEFINITIONS.
function(quillon_check_headers target)
  cmake_parse_arguments(ARG "" "PREFIX;NAME;LIST" "HEADERS;LIBS;DEFINITIONS" ${ARGN})
  if(NOT QUILLON_CHECK_HEADERS OR NOT ARG_HEADERS)
    return()
  endif()
  set(check ${target}_headers)
  if(ARG_NAME)
    set(check ${ARG_NAME})
  endif()
  set(libs ${target})
  if(ARG_LIBS)
    set(libs ${ARG_LIBS})
  endif()
  set(sources)
  foreach(header ${ARG_HEADERS})
    get_filename_component(file ${header} NAME)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${check}/${file}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${ARG_PREFIX}/${file}\"\n")
    list(APPEND sources ${source})
  endforeach()
  add_library(${check} OBJECT EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${check} PRIVATE ${libs})
  target_compile_definitions(${check} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${check} PROPERTIES UNITY_BUILD OFF)
  set(list QUILLON_HEADER_CHECKS)
  if(ARG_LIST)
    set(list ${ARG_LIST})
  endif()
  set_property(GLOBAL APPEND PROPERTY ${list} ${check})
endfunction()

function(quillon_subsystem name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(${name} STATIC ${sources})
  # Libraries build as unity batches: a few sources per translation unit cut
  # the headers parsed over and over, which is most of the build's time. So
  # file-local names must not repeat between the .cpp files of one library.
  set_target_properties(${name} PROPERTIES
    UNITY_BUILD ${QUILLON_UNITY} UNITY_BUILD_BATCH_SIZE 8)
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
  # The library's headers with its settings; the tests' own (*_test.h) with
  # the settings of the test executable.
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB test_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.h)
  if(test_headers)
    list(REMOVE_ITEM headers ${test_headers})
  endif()
  quillon_check_headers(${name} PREFIX ${name} HEADERS ${headers})
  # The GUI libraries (forms and what stands on it) and their tests parse Qt's
  # headers precompiled as well (see Precompiled.cmake).
  set(qt)
  if(name STREQUAL "forms" OR "forms" IN_LIST ARG_DEPS)
    set(qt qt)
    set_property(GLOBAL APPEND PROPERTY QUILLON_GUI_LIBRARIES ${name})
    quillon_use_pch(${name} qt)
  elseif("Qt6::Gui" IN_LIST ARG_LIBS)
    # Qt's GUI module without widgets: its own headers, position-independent.
    set_property(GLOBAL APPEND PROPERTY QUILLON_QTGUI_LIBRARIES ${name})
    quillon_use_pch(${name} qtgui)
  else()
    quillon_use_pch(${name} standard)
  endif()

  if(QUILLON_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} quillon_testmain)
    # Tests build in unity batches too. GCC then sees each test file as an
    # included one and warns on every fixture kept in an anonymous namespace.
    set_target_properties(${name}_tests PROPERTIES
      UNITY_BUILD ${QUILLON_UNITY} UNITY_BUILD_BATCH_SIZE 8)
    if(QUILLON_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name}_tests PRIVATE -Wno-subobject-linkage)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Tests compare dynamic types with typeid(*pointer) and assign objects
      # to themselves on purpose.
      target_compile_options(${name}_tests PRIVATE
        -Wno-potentially-evaluated-expression -Wno-self-assign-overloaded)
    endif()
    if(qt)
      # The tests of the GUI libraries drive their forms with the form harness.
      target_link_libraries(${name}_tests PRIVATE forms_testkit)
      quillon_use_pch(${name}_tests qt_tests)
    else()
      quillon_use_pch(${name}_tests tests)
    endif()
    target_compile_definitions(${name}_tests PRIVATE
      QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QUILLON_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    quillon_starts_threads(threaded ${sources} ${headers} ${test_headers} ${tests})
    set(tsan)
    if(threaded)
      set(tsan TSAN)
    endif()
    set(shards ${ARG_SHARDS})
    if(NOT shards)
      list(LENGTH tests count)
      math(EXPR shards "(${count} + 7) / 8")
    endif()
    quillon_add_gtest(${name}_tests LABEL ${name} SHARDS ${shards} ${tsan})
    quillon_check_headers(${name} NAME ${name}_test_headers LIST QUILLON_TEST_HEADER_CHECKS
      PREFIX ${name} HEADERS ${test_headers}
      LIBS ${name} ${ARG_TEST_LIBS} quillon_testmain
      DEFINITIONS $<TARGET_PROPERTY:${name}_tests,COMPILE_DEFINITIONS>)
  endif()
endfunction()

# quillon_add_journeys(<target> <source>...): each journey of the sources (a
# TEST or TEST_F whose head stands on one line) becomes a CTest entry
# journeys.<Suite>.<Test> of its own under the label journeys, so that CTest
# runs them side by side. A journey stopped at a known fault reports as
# skipped.
function(quillon_add_journeys target)
  foreach(source ${ARGN})
    # The names are read here: a journey added to a file configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} journeys REGEX "^TEST(_F)?\\([A-Za-z0-9_]+, *[A-Za-z0-9_]+\\)")
    foreach(line ${journeys})
      string(REGEX REPLACE "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\).*" "\\2.\\3" journey "${line}")
      add_test(NAME journeys.${journey} COMMAND ${target} --gtest_filter=${journey})
      set_tests_properties(journeys.${journey} PROPERTIES LABELS journeys TIMEOUT 600
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endforeach()
  endforeach()
endfunction()
