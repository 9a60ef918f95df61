# Windows ZIP: cpack -G ZIP in a cross build folder (see
# cmake/toolchain-mingw64.cmake) makes rasttools-<version>-win64.zip with
# the programs, the README and the manual pages as HTML, for machines
# without `man`. Its root holds bin\, doc\, README.md and LICENSE, with no
# folder around them: unpacked into a folder, that folder is the install.
find_program(RAST_MANDOC mandoc REQUIRED)
foreach(page ${RAST_PAGES})
  set(src ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(html ${PROJECT_BINARY_DIR}/man/${page}.html)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${RAST_MANDOC} -Thtml -Wwarning,stop ${src} > ${html}
    DEPENDS ${src} VERBATIM)
  list(APPEND RAST_HTML_PAGES ${html})
endforeach()
add_custom_target(man_pages_html ALL DEPENDS ${RAST_HTML_PAGES})
install(FILES ${RAST_HTML_PAGES} DESTINATION doc COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
  COMPONENT programs)
# The ZIP is for people who run the programs; the library is built from source.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rasttools)
set(CPACK_PACKAGE_FILE_NAME rasttools-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monochrome bitmap to PCX converters (rastpack, rastcrop, rastinfo)")
set(CPACK_STRIP_FILES ON)
include(CPack)
