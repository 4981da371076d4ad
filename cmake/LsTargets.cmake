# Common flags and the per-subsystem library helper.
set(LS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror
    -Wno-error=deprecated-declarations)

add_library(ls_options INTERFACE)
target_compile_options(ls_options INTERFACE ${LS_WARNINGS})
target_include_directories(ls_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(LS_WINDOWS)
  target_compile_definitions(ls_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00
                             UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(ls_options INTERFACE Threads::Threads)
endif()
# The lock-nesting check of Guarded (base/lock_check.h) in every build but
# Release, so that the tests run with it and the shipped program pays nothing.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  target_compile_definitions(ls_options INTERFACE LS_LOCK_CHECK)
endif()
if(LS_SANITIZE)
  # The sanitizers' instrumentation gives GCC 12 false uninitialised-value
  # findings (inside std::regex and std::function); the plain builds keep the check.
  target_compile_options(ls_options INTERFACE -fsanitize=${LS_SANITIZE} -fno-omit-frame-pointer
                         -fno-sanitize-recover=all -Wno-maybe-uninitialized)
  target_link_options(ls_options INTERFACE -fsanitize=${LS_SANITIZE})
endif()

# ls_subsystem(name DEPS ...): a static library from the portable sources of the
# current folder plus win/ sources in the Windows build, and a second library
# <name>_sim from sim/ when that folder has sources.
function(ls_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;WIN_LIBS;SIM_DEPS" ${ARGN})
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources ${portable})
  if(LS_WINDOWS)
    file(GLOB win CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    list(APPEND sources ${win})
  else()
    # Linux counterparts of the win/ sources.
    file(GLOB posix CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
    list(APPEND sources ${posix})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ls_options ${ARG_DEPS})
    if(LS_WINDOWS AND ARG_WIN_LIBS)
      target_link_libraries(${name} PUBLIC ${ARG_WIN_LIBS})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ls_options ${ARG_DEPS})
  endif()
  file(GLOB sim CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sim/*.cpp)
  if(sim)
    add_library(${name}_sim STATIC ${sim})
    target_link_libraries(${name}_sim PUBLIC ${name} ${ARG_SIM_DEPS})
  else()
    add_library(${name}_sim INTERFACE)
    target_link_libraries(${name}_sim INTERFACE ${name})
  endif()
endfunction()

# ls_test(name DEPS ...): one GoogleTest executable from the *_test.cpp files of
# the current folder (plus win/ tests in the Windows build), registered with CTest.
function(ls_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(LS_WINDOWS)
    file(GLOB win CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    list(APPEND sources ${win})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ls_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE LS_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # Test-only helpers shared by several programs: "support/…".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
