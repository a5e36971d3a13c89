# Helpers shared by every module, platform layer and test executable.

set(SOLVANE_WARNINGS -Wall -Wextra)

# In a unity build (SOLVANE_UNITY_BUILD), a source that includes Xlib is
# compiled on its own: Xlib's macros (Bool, None, Status...) break the Qt
# headers of any source after it in the same batch.
function(solvane_unity_exclusions target)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
      if(xlib)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# solvane_add_library(NAME SOURCES ... [INTERFACES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included as "<Folder>/Header.h" from src/.
# A platform library names in INTERFACES the headers the layers above it may
# include: its facilities' interfaces and the values they hand over. Its other
# headers are implementations, for src/Platform and src/AppCore only
# (scripts/check-layers).
function(solvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INTERFACES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_INTERFACES})
  set(interfaces)
  foreach(header ${ARG_INTERFACES})
    get_filename_component(path ${header} ABSOLUTE)
    list(APPEND interfaces ${path})
  endforeach()
  set_property(TARGET ${name} PROPERTY SOLVANE_INTERFACES ${interfaces})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  solvane_unity_exclusions(${name})
endfunction()

# solvane_add_test(MODULE SOURCES ... [DEPS ...] [LABEL unit|x11|e2e|backend] [REPEATS filter])
# One GoogleTest executable per module, named <Module>Tests, discovered by CTest.
# Tests labelled "unit" run offscreen; "speech" tests (the real recogniser)
# too, one at a time; the others expect the headless session.
# REPEATS names (as a --gtest_filter pattern) the tests that walk a road
# another test already walks end to end: they get the extra label "repeat",
# which .ci/run leaves out and bench/App/run-bench runs.
function(solvane_add_test module)
  cmake_parse_arguments(ARG "" "LABEL;NAME;REPEATS;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(ARG_NAME)
    set(exe ${ARG_NAME})
  else()
    set(exe ${module}Tests)
  endif()
  add_executable(${exe} ${ARG_SOURCES})
  target_compile_options(${exe} PRIVATE ${SOLVANE_WARNINGS})
  target_link_libraries(${exe} PRIVATE SolvaneTestMain ${ARG_DEPS})
  solvane_unity_exclusions(${exe})
  set(props LABELS ${ARG_LABEL})
  if(ARG_LABEL STREQUAL "unit")
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  elseif(ARG_LABEL STREQUAL "speech")
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE)
  else()
    # Tests on the shared X display, keyring and sound server take turns.
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # A test that walks a long road gets more than the run's default time.
  if(ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  set(others)
  if(ARG_REPEATS)
    set(others TEST_FILTER "-${ARG_REPEATS}")
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    ${others}
    PROPERTIES ${props})
  if(ARG_REPEATS)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 30
      TEST_FILTER "${ARG_REPEATS}"
      TEST_LIST ${exe}_REPEATS
      PROPERTIES ${props})
    # A list does not pass through gtest_discover_tests' PROPERTIES intact:
    # the second label is set by a script CTest reads after the discovery.
    set(relabel "${CMAKE_CURRENT_BINARY_DIR}/${exe}_repeats.cmake")
    file(WRITE "${relabel}" "if(${exe}_REPEATS)\n"
                            "  set_tests_properties(\${${exe}_REPEATS} PROPERTIES LABELS \"${ARG_LABEL};repeat\")\n"
                            "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${relabel}")
  endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(solvane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# solvane_add_fakes(LIBRARY SOURCES ... [DEPS ...])
# The test doubles of one library, as the static library <LIBRARY>Fakes under
# tests/support/<the library's folder in src>/. Headers keep the path they
# would have in src ("Platform/Pasteboard/FakePasteboard.h"). Linked by tests
# and benchmarks only, never by the application.
function(solvane_add_fakes library)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${library}Fakes STATIC ${ARG_SOURCES})
  target_include_directories(${library}Fakes PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_options(${library}Fakes PRIVATE ${SOLVANE_WARNINGS})
  target_link_libraries(${library}Fakes PUBLIC ${library} ${ARG_DEPS})
  solvane_unity_exclusions(${library}Fakes)
endfunction()
