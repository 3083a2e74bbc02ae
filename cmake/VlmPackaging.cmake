# Debian packages (cpack -G DEB), one per component:
#   libvlmtorvan<soversion>  the shared libraries (built with -DBUILD_SHARED_LIBS=ON)
#   libvlmtorvan-dev         headers, static libraries or .so links, CMake and pkg-config files
#   vlm-server               vlm-server and vlm-chat, with the service unit
#   vlm-backend              vlm-backend, with the service unit
# The programs' and libraries' Depends are computed from what the binaries link
# (dpkg-shlibdeps); the -dev package's are the development packages of the dependencies the
# headers include and the CMake package finds.
set(VLM_PACKAGE_MAINTAINER "VlmTorvan developers <maintainers@vlmtorvan.invalid>" CACHE STRING
    "Maintainer named in the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlmtorvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time multiplayer networking library, game server and back-end")
set(CPACK_PACKAGE_CONTACT ${VLM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The programs link this build's own shared libraries; those come from the runtime package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

set(runtime_package libvlmtorvan${VLM_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "VlmTorvan shared libraries: networking, engine core, platform client")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvlmtorvan-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "VlmTorvan development files: headers, libraries, CMake and pkg-config packages")
# Keep beside cmake/VlmNETConfig.cmake.in and cmake/VelmoraConfig.cmake.in: what they find and
# the headers include (Asio is header-only).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libasio-dev, libfmt-dev, libcurl4-openssl-dev | libcurl-dev, liblzma-dev, libbox2d-dev, libssl-dev, nlohmann-json3-dev, libpugixml-dev")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vlm-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION games)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "VlmTorvan game server and console chat client")
set(CPACK_DEBIAN_BACKEND_PACKAGE_NAME vlm-backend)
set(CPACK_DEBIAN_BACKEND_PACKAGE_SECTION net)
set(CPACK_COMPONENT_BACKEND_DESCRIPTION "VlmTorvan platform back-end (accounts, leaderboards, news over SQLite)")

set(CPACK_COMPONENTS_ALL dev server backend)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
  foreach(component IN ITEMS DEV SERVER BACKEND)
    set(CPACK_COMPONENT_${component}_DEPENDS runtime)
  endforeach()
endif()
include(CPack)

if(VLM_TESTS AND VLM_SANITIZE STREQUAL "")
  # Builds the installed targets shared in a tree of its own (installed to /usr), packs them and
  # checks the packages' contents and Depends.
  add_test(NAME install.debian_packages
           COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/debian_packages_test.sh
                   ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_COMPILER} ${VLM_SOVERSION})
  set_tests_properties(install.debian_packages PROPERTIES TIMEOUT 1500 SKIP_RETURN_CODE 77)
endif()
