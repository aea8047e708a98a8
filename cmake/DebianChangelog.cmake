# Writes the Debian changelog of the package from the releases of the AppStream metainfo, at
# build time, so that a new <release> needs no second entry anywhere else.
#
#   cmake -DMETAINFO=<file> -DPACKAGE=<name> -DMAINTAINER=<name <address>> -DOUTPUT=<file>
#         -P cmake/DebianChangelog.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable METAINFO PACKAGE MAINTAINER OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "DebianChangelog.cmake needs -D${variable}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/VelnoxMetainfo.cmake)
file(READ "${METAINFO}" xml)
velnox_metainfo_changelog("${xml}" "${PACKAGE}" "${MAINTAINER}" changelog)
file(WRITE "${OUTPUT}" "${changelog}")
