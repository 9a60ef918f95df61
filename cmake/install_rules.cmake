# What `cmake --install` puts where: programs and their manual pages.
install(TARGETS rastpack rastcrop rastinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Manual pages are installed compressed, as Debian expects them.
find_program(RAST_GZIP gzip REQUIRED)
foreach(page rastpack rastcrop rastinfo)
  set(src ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${RAST_GZIP} -9 -n -c ${src} > ${gz}
    DEPENDS ${src} VERBATIM)
  list(APPEND RAST_MAN_PAGES ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${RAST_MAN_PAGES})
install(FILES ${RAST_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
