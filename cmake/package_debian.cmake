# Debian packages: cpack -G DEB in the build folder gives one per install
# component (install_rules.cmake):
#   rasttools          the programs rastpack, rastcrop, rastinfo (statically
#                      linked) and their manual pages; installable alone
#   librast1           in a shared build (RAST_SHARED_LIB, the default): the
#                      shared library librast.so.1
#   rasttools-dev      the library: headers, static archive, the librast.so
#                      link, CMake and pkg-config files; needs librast1
#   python3-rasttools  with RAST_PYTHON: the Python module rasttools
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
if(RAST_SHARED_LIB)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
endif()
if(RAST_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME rasttools)
set(RAST_RUNTIME_PACKAGE librast${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${RAST_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file for the packages that link librast.so.1, in librast1 alone
# (CPack's own would look at every package's shared objects, the Python
# extension's too). CPack runs ldconfig on install and removal itself.
if(RAST_SHARED_LIB)
  set(RAST_DEB_CONTROL ${PROJECT_BINARY_DIR}/deb-control/runtime)
  file(WRITE ${RAST_DEB_CONTROL}/shlibs
    "librast ${PROJECT_VERSION_MAJOR} ${RAST_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${RAST_DEB_CONTROL}/shlibs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME rasttools-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-rasttools)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "monochrome bitmap to PCX converters (rastpack, rastcrop, rastinfo)\nrastpack turns a plain 1-bit bitmap file into a run-length PCX file whose\nheader carries a band table; rastcrop turns a run-length PCX file back\ninto a plain bitmap file; rastinfo shows what either file holds and checks\nthe band table against the data.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "PCX codec with band tables: shared library\nThe library rast behind rastpack and rastcrop: packing and cropping in\nmemory and over streams, the PCX and bitmap headers as values, rows read\nthrough the band table, and the band-table check, for C++20 and C99\nprograms. This package holds librast.so.${PROJECT_VERSION_MAJOR}.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "PCX codec with band tables: C and C++ library (development files)\nThe library rast behind rastpack and rastcrop: packing and cropping in\nmemory and over streams, the PCX and bitmap headers as values, rows read\nthrough the band table, and the band-table check. Headers <rast/rast.hpp>\n(C++20) and <rast/rast.h> (C99), the link to the shared library, the\nstatic library, CMake package (find_package(rasttools)) and pkg-config\nfile.")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "PCX codec with band tables: Python module rasttools\nThe codec of rastpack and rastcrop for Python 3: pack and crop bytes,\npaths and binary file objects, the PCX header as a dataclass, the\nband-table check, and rows read through the band table as numpy arrays\n(bits as bool arrays that PIL.Image.fromarray shows); Pillow images and\nnumpy arrays in and out, and a Pillow plugin for the plain bitmap file\nand the PCX file with its band table; from_picture() and the command\nrastpicture turn any picture Pillow reads into one bit a pixel.")

find_program(RAST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RAST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# The static library's users need the C++ runtime to link it (its C users
# too). The librast.so link points into librast1.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-dev | libstdc++-12-dev")
if(RAST_SHARED_LIB)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    ", ${RAST_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
endif()
# The interpreter the module was built for. numpy is needed only by the
# calls that give or take arrays (read_rows(), to_array()), and Pillow by
# to_image(), pack() of images, the plugin rasttools.pillow and the command
# rastpicture, which the package installs: both are recommended, as apt
# installs them by default while a user may leave them out. A call without
# what it needs says what to install.
if(RAST_PYTHON)
  math(EXPR RAST_PYTHON_NEXT "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${RAST_PYTHON_NEXT})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-numpy, python3-pil")
endif()
include(CPack)
