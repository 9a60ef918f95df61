# Windows ZIP: cpack -G ZIP in a cross build folder (see
# cmake/toolchain-mingw64.cmake) makes rasttools-<version>-win64.zip with
# the programs, the README, the pages it links to (docs\, and
# bench\results.md) and the manual pages as HTML, for machines without
# `man`. Its root holds bin\, bench\, doc\, docs\, README.md and LICENSE,
# with no folder around them: unpacked into a folder, that folder is the
# install.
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
# The README and the pages of docs\ as the ZIP holds them
# (cmake/zip_page.cmake): a link to a manual page goes to its HTML form,
# one to a file the ZIP does not hold (a source file) keeps only its text.
file(GLOB RAST_DOC_PAGES RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB RAST_DOC_PICTURES RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/docs/*.png)
set(RAST_ZIP_HELD README.md LICENSE bench/results.md ${RAST_DOC_PAGES} ${RAST_DOC_PICTURES})
foreach(page README.md ${RAST_DOC_PAGES})
  set(out ${PROJECT_BINARY_DIR}/zip/${page})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DPAGE=${page} -DOUT=${out}
      "-DHELD=${RAST_ZIP_HELD}" -P ${PROJECT_SOURCE_DIR}/cmake/zip_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${page} ${PROJECT_SOURCE_DIR}/cmake/zip_page.cmake VERBATIM)
  list(APPEND RAST_ZIP_PAGES ${out})
endforeach()
add_custom_target(zip_pages ALL DEPENDS ${RAST_ZIP_PAGES})
install(FILES ${PROJECT_BINARY_DIR}/zip/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
  COMPONENT programs)
list(TRANSFORM RAST_DOC_PAGES PREPEND ${PROJECT_BINARY_DIR}/zip/)
list(TRANSFORM RAST_DOC_PICTURES PREPEND ${PROJECT_SOURCE_DIR}/)
install(FILES ${RAST_DOC_PAGES} ${RAST_DOC_PICTURES} DESTINATION docs COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/bench/results.md DESTINATION bench COMPONENT programs)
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
