# What is installed, in two components that are also the two Debian packages:
#   tools (package d88extract): the tools, their man pages, copyright file and changelog;
#   dev (package libd88-dev):   the library, its headers, its CMake package and d88.pc.

include(CMakePackageConfigHelpers)

install(TARGETS d88extract d88info d88put d88new d88conv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# Man pages and changelogs are installed gzip-compressed, without a time stamp so that
# builds are reproducible.
set(D88_COMPRESSED "")
foreach(page d88extract.1 d88info.1 d88put.1 d88new.1 d88conv.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.gz
                     COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/${page} >
                             ${CMAKE_BINARY_DIR}/${page}.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page} VERBATIM)
  list(APPEND D88_COMPRESSED ${CMAKE_BINARY_DIR}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog >
                           ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${D88_COMPRESSED} ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${D88_COMPRESSED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/d88extract COMPONENT tools)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libd88-dev COMPONENT dev)

# The library. Its CMake package and d88.pc name no absolute path, so that the installed tree
# works wherever it is moved to.
install(TARGETS d88 EXPORT d88Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY include/d88 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# A package for a system (prefix /usr) puts the library, its CMake package and d88.pc in the
# multiarch directory that GNUInstallDirs then chooses (lib/x86_64-linux-gnu on Debian).
set(D88_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/d88)
install(EXPORT d88Targets NAMESPACE d88:: DESTINATION ${D88_CMAKE_DIR} COMPONENT dev)
file(WRITE ${CMAKE_BINARY_DIR}/d88Config.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/d88Targets.cmake\")\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/d88ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/d88Config.cmake ${CMAKE_BINARY_DIR}/d88ConfigVersion.cmake
        DESTINATION ${D88_CMAKE_DIR} COMPONENT dev)
file(RELATIVE_PATH D88_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(packaging/d88.pc.in ${CMAKE_BINARY_DIR}/d88.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/d88.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

set(CPACK_PACKAGE_NAME d88extract)
set(CPACK_PACKAGE_VENDOR "the d88extract authors")
# A placeholder address under a reserved domain, until the project has a mailing address.
set(CPACK_PACKAGE_CONTACT "the d88extract authors <d88extract@example.org>")
# Each package's synopsis is the first line of its component's description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL tools dev)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME d88extract)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libd88-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION "extracts the files of D88 floppy-disk images
d88extract reads a D88 floppy-disk image file, walks the catalogue on
each disk and writes every catalogued file out byte for byte. d88info
describes the disks of an image and why nothing came out of one, d88put
puts edited files back into a copy of an image, d88new makes images
of blank disks, and d88conv splits and joins the disks of D88 files and
turns a disk into a raw sector image and back.")
  set(CPACK_COMPONENT_DEV_DESCRIPTION "reads D88 floppy-disk images: static library and headers
The d88 library gives read-only access to the disk images of a D88
file and their sectors, and walks the catalogue of the disks that
d88extract reads. This package holds the static library, its headers,
its CMake package (find_package(d88)) and its pkg-config file.")
endif()
include(CPack)
