# ---- packages ----
# Linux: cmake --install lays out include/, lib/ (libsonvex.so.1, its CMake
# package and sonvex.pc) and bin/ (the player, the inspector and the converter).
# Windows: Sonvex-<version>-win32.zip (or -win64.zip) beside the DLL, for hosts.

if(WIN32)
  # One zip per DLL. Its Sonvex.dll is stripped; the debug information lies
  # beside it as Sonvex.dll.debug, named in the DLL's .gnu_debuglink section
  # (with its CRC), where gdb and other debuggers look for it.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_build win64)
    set(sonvex_pe "PE32+, x64")
    set(sonvex_machine x64)
  else()
    set(windows_build win32)
    set(sonvex_pe "PE32, x86")
    set(sonvex_machine x86)
  endif()
  get_filename_component(sonvex_mingw_cc ${CMAKE_C_COMPILER} NAME)
  string(REPLACE "win" "" bits ${windows_build})
  set(readme_title "Sonvex ${PROJECT_VERSION} for ${bits}-bit Windows hosts")
  string(LENGTH "${readme_title}" title_length)
  string(REPEAT "=" ${title_length} readme_rule)
  set(readme ${CMAKE_BINARY_DIR}/generated/README.txt)
  configure_file(cmake/README-windows.txt.in ${readme} @ONLY)

  set(zip_name Sonvex-${PROJECT_VERSION}-${windows_build})
  set(zip_stage ${CMAKE_BINARY_DIR}/package/${zip_name})
  set(zip_file ${CMAKE_BINARY_DIR}/${zip_name}.zip)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  add_custom_command(OUTPUT ${zip_file}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage}
            ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:sonvex> Sonvex.dll.debug
    COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage}
            ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=Sonvex.dll.debug
            $<TARGET_FILE:sonvex> Sonvex.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${sonvex_import_library} ${PROJECT_SOURCE_DIR}/include/Sonvex.h
            ${sonvex_host_def} $<TARGET_FILE:sonvex-player> $<TARGET_FILE:sonvex-inspect>
            $<TARGET_FILE:sonvex-convert>
            ${PROJECT_SOURCE_DIR}/LICENSE ${readme} ${zip_stage}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip ${zip_name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
    DEPENDS sonvex sonvex_import sonvex-player sonvex-inspect sonvex-convert
            ${sonvex_import_library} ${PROJECT_SOURCE_DIR}/include/Sonvex.h ${PROJECT_SOURCE_DIR}/LICENSE ${readme}
            ${sonvex_host_def}
    COMMENT "Writing ${zip_name}.zip")
  add_custom_target(package_zip ALL DEPENDS ${zip_file})
else()
  include(CMakePackageConfigHelpers)
  set_target_properties(sonvex PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS sonvex EXPORT SonvexTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES include/Sonvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS sonvex-player sonvex-inspect sonvex-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
