# Debian packages: cpack -G DEB in the build folder gives two, one per
# install component (install_rules.cmake):
#   rasttools      the programs rastpack, rastcrop, rastinfo and their manual pages
#   rasttools-dev  the library: header, static archive, CMake and pkg-config files
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rasttools)
set(CPACK_PACKAGE_CONTACT "rasttools maintainers <maintainers@rasttools.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# Each description's first line is the package's synopsis; an empty
# summary keeps CPack from putting the project's in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME rasttools)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME rasttools-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "monochrome bitmap to PCX converters (rastpack, rastcrop, rastinfo)\nrastpack turns a plain 1-bit bitmap file into a run-length PCX file whose\nheader carries a band table; rastcrop turns a run-length PCX file back\ninto a plain bitmap file; rastinfo shows what either file holds and checks\nthe band table against the data.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "PCX codec with band tables: C++ library (development files)\nThe library rast behind rastpack and rastcrop: packing and cropping in\nmemory and over streams, the PCX and bitmap headers as values, rows read\nthrough the band table, and the band-table check. Header <rast/rast.hpp>,\nstatic library, CMake package (find_package(rasttools)) and pkg-config file.")

find_program(RAST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RAST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# A static C++20 library: its users need a C++ compiler and its runtime.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-dev | libstdc++-12-dev")
include(CPack)
