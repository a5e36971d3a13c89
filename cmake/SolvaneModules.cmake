# Helpers shared by every module, platform layer and test executable.

set(SOLVANE_WARNINGS -Wall -Wextra)

# solvane_add_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included as "<Folder>/Header.h" from src/.
function(solvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# solvane_add_test(MODULE SOURCES ... [DEPS ...] [LABEL unit|x11|e2e|backend])
# One GoogleTest executable per module, named <Module>Tests, discovered by CTest.
# Tests labelled "unit" run offscreen; "speech" tests (the real recogniser)
# too, one at a time; the others expect the headless session.
function(solvane_add_test module)
  cmake_parse_arguments(ARG "" "LABEL;NAME" "SOURCES;DEPS" ${ARGN})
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
  set(props LABELS ${ARG_LABEL})
  if(ARG_LABEL STREQUAL "unit")
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  elseif(ARG_LABEL STREQUAL "speech")
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE)
  else()
    # Tests on the shared X display, keyring and sound server take turns.
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${props})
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
endfunction()
