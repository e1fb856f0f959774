# ---- packages ----
# Linux: cmake --install lays out include/, lib/ (libsonvex.so.1, its CMake
# package and sonvex.pc) and bin/ (the player and the inspector).
# Windows: Sonvex-<version>-win32.zip beside the DLL, for hosts.

if(WIN32)
  set(zip_name Sonvex-${PROJECT_VERSION}-win32)
  set(zip_stage ${CMAKE_BINARY_DIR}/package/${zip_name})
  set(zip_file ${CMAKE_BINARY_DIR}/${zip_name}.zip)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  add_custom_command(OUTPUT ${zip_file}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sonvex> ${sonvex_import_library}
            ${PROJECT_SOURCE_DIR}/include/Sonvex.h ${sonvex_host_def}
            $<TARGET_FILE:sonvex-player> $<TARGET_FILE:sonvex-inspect> ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/README-win32.txt
            ${zip_stage}/README.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip ${zip_name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
    DEPENDS sonvex sonvex_import sonvex-player sonvex-inspect ${sonvex_import_library}
            ${PROJECT_SOURCE_DIR}/include/Sonvex.h ${PROJECT_SOURCE_DIR}/cmake/README-win32.txt
            ${sonvex_host_def}
    COMMENT "Writing ${zip_name}.zip")
  add_custom_target(package_zip ALL DEPENDS ${zip_file})
else()
  include(CMakePackageConfigHelpers)
  set_target_properties(sonvex PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS sonvex EXPORT SonvexTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES include/Sonvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS sonvex-player sonvex-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvex)
  install(EXPORT SonvexTargets NAMESPACE Sonvex:: DESTINATION ${cmake_package_dir})
  configure_package_config_file(cmake/SonvexConfig.cmake.in
    ${CMAKE_BINARY_DIR}/generated/SonvexConfig.cmake INSTALL_DESTINATION ${cmake_package_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/SonvexConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/generated/SonvexConfig.cmake
                ${CMAKE_BINARY_DIR}/generated/SonvexConfigVersion.cmake
          DESTINATION ${cmake_package_dir})

  # sonvex.pc finds the prefix from its own place, so the tree can be moved.
  string(REGEX REPLACE "[^/]+" ".." pc_to_prefix "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  configure_file(cmake/sonvex.pc.in ${CMAKE_BINARY_DIR}/generated/sonvex.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/sonvex.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
