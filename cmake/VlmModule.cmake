# vlm_module(<target> [DEPS <targets...>])
# Builds the folder's *.cpp (tests, fuzzers and programs excluded) as a library (static; shared
# with BUILD_SHARED_LIBS when it is one of VLM_INSTALLED_LIBRARIES) that exposes the project root as its include root, so headers are
# included as "net/wire/buffer.h"; installed, that root is include/vlmtorvan.
# The folder's *_test.cpp become one GoogleTest program registered with CTest, and with
# VLM_FUZZ on every *_fuzz.cpp becomes a libFuzzer program.
function(vlm_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  file(GLOB mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_main.cpp)
  list(REMOVE_ITEM sources ${tests} ${fuzzers} ${mains} "")
  set(type STATIC)
  if(BUILD_SHARED_LIBS AND target IN_LIST VLM_INSTALLED_LIBRARIES)
    set(type SHARED)
  endif()
  add_library(${target} ${type} ${sources})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(VLM_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    # Whatever links the instrumented library (tests, programs) needs the sanitizer runtimes.
    target_link_options(${target} INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  endif()

  if(VLM_TESTS AND tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}_test DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "VLM_TEST_TMP=${CMAKE_BINARY_DIR}/tmp")
  endif()

  if(VLM_FUZZ)
    foreach(fuzzer IN LISTS fuzzers)
      get_filename_component(name ${fuzzer} NAME_WE)
      add_executable(${name} ${fuzzer})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${name} PRIVATE ${target})
    endforeach()
  endif()
endfunction()

# vlm_program(<name> <source> DEPS <targets...>): a program installed into build/bin.
function(vlm_program name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
