# Writes a page of the documentation (README.md or docs/NAME.md) as the
# Windows ZIP holds it, with each relative link made to fit the ZIP: a
# manual page (man/NAME.1) links to its HTML form (doc/NAME.html), a file
# that the ZIP holds keeps its link, and one it does not hold (a source
# file) keeps its text and loses its link.
#   cmake -DROOT=<source tree> -DPAGE=<page, from ROOT> -DOUT=<file>
#         -DHELD=<files the ZIP holds, from its root, ;-separated> -P zip_page.cmake
cmake_minimum_required(VERSION 3.16)
file(READ "${ROOT}/${PAGE}" text)
get_filename_component(page_dir "${ROOT}/${PAGE}" DIRECTORY)
# From the page's folder back to the ZIP's root: "" or "../".
file(RELATIVE_PATH up "${page_dir}" "${ROOT}")
if(NOT up STREQUAL "")
  set(up "${up}/")
endif()

string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\[([^]\n]*)\\]\\(([^)\n]*)\\)$" "\\1" label "${link}")
  string(REGEX REPLACE "^\\[([^]\n]*)\\]\\(([^)\n]*)\\)$" "\\2" target "${link}")
  # Addresses (https:, mailto:) and anchors of the page itself stay.
  if(target MATCHES "^[a-z]+:" OR target MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "#.*$" "" file_part "${target}")
  get_filename_component(absolute "${file_part}" ABSOLUTE BASE_DIR "${page_dir}")
  file(RELATIVE_PATH from_root "${ROOT}" "${absolute}")
  if(from_root MATCHES "^man/([a-z]+)\\.1$")
    set(html "${up}doc/${CMAKE_MATCH_1}.html")
    # A link that shows its own target shows the new one.
    if(label STREQUAL file_part)
      set(label "${html}")
    endif()
    set(new "[${label}](${html})")
  elseif(from_root IN_LIST HELD)
    continue()
  else()
    set(new "${label}")
  endif()
  string(REPLACE "${link}" "${new}" text "${text}")
endforeach()
file(WRITE "${OUT}" "${text}")
