# What `cmake --install` puts where, in components: `programs` (the three
# programs, statically linked, and their manual pages), `runtime` (in a
# shared build, librast.so.1 and the file it names), `development` (the
# library: headers, archive, the librast.so link, CMake package, pkg-config
# file) and, with RAST_PYTHON, `python` (the module rasttools,
# python/CMakeLists.txt). The Debian packages follow the same split
# (package_debian.cmake).
install(TARGETS rastpack rastcrop rastinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT programs)
# Manual pages are installed compressed, as Debian expects them. Windows has
# no `man`: its ZIP holds them as HTML (package_windows.cmake).
set(RAST_PAGES rastpack rastcrop rastinfo)
if(NOT WIN32)
  find_program(RAST_GZIP gzip REQUIRED)
  foreach(page ${RAST_PAGES})
    set(src ${PROJECT_SOURCE_DIR}/man/${page}.1)
    set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${RAST_GZIP} -9 -n -c ${src} > ${gz}
      DEPENDS ${src} VERBATIM)
    list(APPEND RAST_MAN_PAGES ${gz})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${RAST_MAN_PAGES})
  install(FILES ${RAST_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  # The licence (MIT) as Debian keeps it: a machine-readable copyright file
  # in the documentation folder of each package.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rasttools COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rasttools-dev COMPONENT development)
  if(RAST_SHARED_LIB)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/librast${PROJECT_VERSION_MAJOR} COMPONENT runtime)
  endif()
endif()

# The library. Consumers: find_package(rasttools) gives rasttools::rast (the
# shared library where there is one) and rasttools::rast_static (the
# archive); pkg-config gives rasttools (--static: the archive's needs too).
# Both are relocatable: every path is worked out from where the package
# files lie.
set(RAST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rasttools)
# A shared build installs the archive too: both are librast.
install(TARGETS rast EXPORT rasttoolsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
if(RAST_SHARED_LIB)
  install(TARGETS rast_static EXPORT rasttoolsTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rast DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
install(EXPORT rasttoolsTargets NAMESPACE rasttools:: DESTINATION ${RAST_CMAKE_DIR}
  COMPONENT development)
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rasttoolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rasttoolsConfig.cmake INSTALL_DESTINATION ${RAST_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rasttoolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rasttoolsConfig.cmake
  ${PROJECT_BINARY_DIR}/rasttoolsConfigVersion.cmake
  DESTINATION ${RAST_CMAKE_DIR} COMPONENT development)
file(RELATIVE_PATH RAST_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RAST_PC_TO_PREFIX "${RAST_PC_TO_PREFIX}")
# -lrast finds librast.so where it is installed, and that carries the C++
# runtime itself; the archive needs it named: Libs.private, for
# pkg-config --static, or, with no shared library beside it, Libs.
set(RAST_PC_RUNTIME "")
foreach(lib IN LISTS RAST_CXX_RUNTIME)
  string(APPEND RAST_PC_RUNTIME " -l${lib}")
endforeach()
if(RAST_SHARED_LIB)
  set(RAST_PC_LIBS "-L\${libdir} -lrast")
  set(RAST_PC_LIBS_PRIVATE "${RAST_PC_RUNTIME}")
else()
  set(RAST_PC_LIBS "-L\${libdir} -lrast${RAST_PC_RUNTIME}")
  set(RAST_PC_LIBS_PRIVATE "")
endif()
string(STRIP "${RAST_PC_LIBS_PRIVATE}" RAST_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/rasttools.pc.in ${PROJECT_BINARY_DIR}/rasttools.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rasttools.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
