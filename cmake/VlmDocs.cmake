# The API reference: Doxygen HTML of the installed headers (cmake --build build --target docs,
# into build/docs/html). Warnings fail the build.
find_package(Doxygen)
if(NOT DOXYGEN_FOUND)
  return()
endif()
get_property(headers GLOBAL PROPERTY VLM_PUBLIC_HEADERS)
list(JOIN headers "\" \\\n    \"" VLM_DOC_INPUT)
set(VLM_DOC_INPUT "\"${VLM_DOC_INPUT}\"")
set(VLM_DOC_OUTPUT ${CMAKE_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${CMAKE_BINARY_DIR}/docs/Doxyfile @ONLY)
add_custom_target(docs COMMAND Doxygen::doxygen ${CMAKE_BINARY_DIR}/docs/Doxyfile
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "API reference in ${VLM_DOC_OUTPUT}/html"
                  VERBATIM)
if(VLM_TESTS AND VLM_SANITIZE STREQUAL "")
  add_test(NAME install.docs COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target docs)
  set_tests_properties(install.docs PROPERTIES TIMEOUT 600)
endif()
