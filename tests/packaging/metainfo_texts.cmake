# The package's description and changelog made from a metainfo fixture, compared with the texts
# a reader of the package should get.
#
#   cmake -P tests/packaging/metainfo_texts.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VelnoxMetainfo.cmake)

file(READ ${CMAKE_CURRENT_LIST_DIR}/fixture.metainfo.xml xml)
velnox_metainfo_description("${xml}" description)
velnox_metainfo_changelog("${xml}" fixture "Fixture makers <fixture@example.org>" changelog)

set(failed FALSE)
foreach(name description changelog)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/fixture.${name} expected)
  set(actual "${${name}}")
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "the ${name} differs from fixture.${name}:\n--- made\n${actual}\n--- expected\n${expected}")
  endif()
endforeach()
