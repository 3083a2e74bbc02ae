# Install rules: the libraries users build on, their headers, the CMake packages and pkg-config
# files that find them, the programs with their service units, and the Debian packages (CPack).
#
# Two CMake packages: VlmNET (networking library and the engine core its object layer builds on)
# and Velmora (the platform-services client). Headers install under include/vlmtorvan and are
# included as in this tree ("net/client/game_client.h").
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VLM_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/vlmtorvan)
set(VLM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
# Until 1.0 every minor release may change the ABI, so the soname carries major.minor.
set(VLM_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# Headers named as test support (with a word test, fixture or stub: server_test_support.h,
# free_ports_test.h, loopback_http_stub.h) are never installed; a module names its internal
# headers with INTERNAL. Everything else in the folder is public, and the install test compiles
# every installed header from the prefix, so a public header that needs one left out fails there.
set(VLM_TEST_HEADER_REGEX "/([^/]*_)?(test|fixture|stub)(_[^/]*)?\\.h$")

# vlm_install_library(<target> PACKAGE <VlmNET|Velmora> NAME <exported name> [FILE <file name>]
#                     [INTERNAL <headers...>])
function(vlm_install_library target)
  cmake_parse_arguments(ARG "" "PACKAGE;NAME;FILE" "INTERNAL" ${ARGN})
  if(NOT target IN_LIST VLM_INSTALLED_LIBRARIES)
    message(FATAL_ERROR "${target} is installed but not listed in VLM_INSTALLED_LIBRARIES")
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${ARG_NAME}
                        VERSION ${PROJECT_VERSION} SOVERSION ${VLM_SOVERSION})
  if(ARG_FILE)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_FILE})
  endif()
  if(BUILD_SHARED_LIBS AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH $ORIGIN)  # its siblings beside it
  endif()
  install(TARGETS ${target} EXPORT ${ARG_PACKAGE}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          INCLUDES DESTINATION ${VLM_INCLUDE_ROOT})

  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  list(FILTER headers EXCLUDE REGEX ${VLM_TEST_HEADER_REGEX})
  foreach(internal IN LISTS ARG_INTERNAL)
    if(NOT EXISTS ${dir}/${internal})
      message(FATAL_ERROR "${target}: internal header ${internal} does not exist")
    endif()
    list(REMOVE_ITEM headers ${dir}/${internal})
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  install(FILES ${headers} DESTINATION ${VLM_INCLUDE_ROOT}/${folder} COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY VLM_PUBLIC_HEADERS ${headers})
  set_property(GLOBAL APPEND PROPERTY VLM_${ARG_PACKAGE}_LIBS ${target})
endfunction()

# vlm_install_package(<name> PC <pkg-config name> DESCRIPTION <text> REQUIRES <pkg-config modules>
#                     [CFLAGS <flags>])
# The CMake package (<name>Config.cmake from cmake/<name>Config.cmake.in, which finds the
# dependencies) and a relocatable pkg-config file listing the package's libraries.
function(vlm_install_package name)
  cmake_parse_arguments(ARG "" "PC;DESCRIPTION;CFLAGS" "REQUIRES" ${ARGN})
  set(dest ${VLM_CMAKE_DIR}/${name})
  install(EXPORT ${name}Targets NAMESPACE ${name}:: DESTINATION ${dest} COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${name}Config.cmake.in
                                ${CMAKE_BINARY_DIR}/pkg/${name}Config.cmake INSTALL_DESTINATION ${dest})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/pkg/${name}ConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/pkg/${name}Config.cmake ${CMAKE_BINARY_DIR}/pkg/${name}ConfigVersion.cmake
          DESTINATION ${dest} COMPONENT dev)

  # Libraries in link order: a library before the ones it uses (registered in dependency order).
  get_property(targets GLOBAL PROPERTY VLM_${name}_LIBS)
  list(REVERSE targets)
  set(libs "")
  foreach(t IN LISTS targets)
    get_target_property(file ${t} OUTPUT_NAME)
    if(NOT file)
      set(file ${t})
    endif()
    string(APPEND libs " -l${file}")
  endforeach()
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  string(REPLACE ";" " " requires "${ARG_REQUIRES}")
  file(WRITE ${CMAKE_BINARY_DIR}/pkg/${ARG_PC}.pc
"prefix=\${pcfiledir}/${pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${VLM_INCLUDE_ROOT}

Name: ${name}
Description: ${ARG_DESCRIPTION}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir}${libs} -pthread
Cflags: -I\${includedir} ${ARG_CFLAGS}
")
  install(FILES ${CMAKE_BINARY_DIR}/pkg/${ARG_PC}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT dev)
endfunction()

# vlm_install_program(<target> COMPONENT <component> [UNIT <packaging/systemd/*.service.in>])
function(vlm_install_program target)
  cmake_parse_arguments(ARG "" "COMPONENT;UNIT" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
  if(BUILD_SHARED_LIBS AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    # Installed programs find the installed shared libraries wherever the prefix is.
    file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH $ORIGIN/${bin_to_lib})
  endif()
  if(ARG_UNIT)
    get_filename_component(unit ${ARG_UNIT} NAME_WLE)
    configure_file(${PROJECT_SOURCE_DIR}/${ARG_UNIT} ${CMAKE_BINARY_DIR}/systemd/${unit} @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/systemd/${unit} DESTINATION lib/systemd/system
            COMPONENT ${ARG_COMPONENT})
  endif()
endfunction()

# The one clock, header-only: the headers of both packages include it.
install(FILES ${PROJECT_SOURCE_DIR}/base/clock.h DESTINATION ${VLM_INCLUDE_ROOT}/base COMPONENT dev)
set_property(GLOBAL APPEND PROPERTY VLM_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/base/clock.h)

# The libraries, in dependency order.
vlm_install_library(vlm_http PACKAGE VlmNET NAME http)
vlm_install_library(vlmnet_wire PACKAGE VlmNET NAME wire)
vlm_install_library(vlmnet_server PACKAGE VlmNET NAME server)
vlm_install_library(vlmnet_client PACKAGE VlmNET NAME client)
vlm_install_library(engine PACKAGE VlmNET NAME engine FILE vlm_engine)
vlm_install_library(engine_physics PACKAGE VlmNET NAME physics FILE vlm_engine_physics
                    INTERNAL physics_convert.h physics_shapes.h)
vlm_install_library(vlmnet_objects PACKAGE VlmNET NAME objects)
vlm_install_library(vlmplatform_protocol PACKAGE Velmora NAME protocol)
vlm_install_library(vlmplatform PACKAGE Velmora NAME platform)

vlm_install_package(VlmNET PC vlmnet DESCRIPTION "Real-time networking library: client, server, channels, objects"
                    REQUIRES fmt libcurl liblzma box2d CFLAGS -DASIO_DISABLE_STD_ALIGNED_ALLOC)
vlm_install_package(Velmora PC velmora DESCRIPTION "Platform-services client: accounts, profiles, leaderboards"
                    REQUIRES vlmnet fmt libcrypto libcurl nlohmann_json pugixml)

vlm_install_program(vlm-server COMPONENT server UNIT packaging/systemd/vlm-server.service.in)
vlm_install_program(vlm-chat COMPONENT server)
vlm_install_program(vlm-backend COMPONENT backend UNIT packaging/systemd/vlm-backend.service.in)

include(cmake/VlmPackaging.cmake)

if(VLM_TESTS AND VLM_SANITIZE STREQUAL "")
  # Sanitizer builds leave these out: code built on their libraries needs the sanitizer flags.
  add_test(NAME install.example_chat
           COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/install_example_test.sh
                   ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_COMPILER})
  set_tests_properties(install.example_chat PROPERTIES TIMEOUT 600)
endif()
if(VLM_TESTS)
  add_test(NAME install.systemd_units
           COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/systemd_units_test.sh ${CMAKE_BINARY_DIR}/systemd
                   $<TARGET_FILE:vlm-server> $<TARGET_FILE:vlm-backend>)
  set_tests_properties(install.systemd_units PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
endif()
