# What ships, and how it is packed: the programs of QZT_PROGRAMS, the user's
# guide (doc/guide.txt), and the licence; on Linux also their manual pages
# and the changelog. On Linux they install under the prefix and pack into a
# Debian package (cpack -G DEB); in the Windows build they install into one
# flat folder and pack into a zip (cpack -G ZIP).
include(GNUInstallDirs)

foreach(program IN LISTS QZT_PROGRAMS)
  if(NOT TARGET ${program})
    message(FATAL_ERROR "QZT_PROGRAMS names ${program}, which is not a target")
  endif()
endforeach()

# The Windows README.txt, the guide without its Linux text, is made in every
# build so that the tests hold it to the printed lines as they hold the guide.
find_program(QZT_AWK awk REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/README.txt
  COMMAND ${QZT_AWK} -v out=${PROJECT_BINARY_DIR}/README.txt -f ${PROJECT_SOURCE_DIR}/tools/windows-readme.awk
    ${PROJECT_SOURCE_DIR}/doc/guide.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/windows-readme.awk ${PROJECT_SOURCE_DIR}/doc/guide.txt VERBATIM)
add_custom_target(windows_readme ALL DEPENDS ${PROJECT_BINARY_DIR}/README.txt)

if(WIN32)
  # A Windows user unpacks one folder and drops files on a program or on
  # the command files that convert into, and put back from, the work
  # folder beside them; the texts get CRLF line ends for Notepad and cmd.
  install(TARGETS ${QZT_PROGRAMS} RUNTIME DESTINATION .)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  foreach(command IN ITEMS "convert-into-work.cmd:Convert into WORK.cmd" "put-back-from-work.cmd:Put back from WORK.cmd")
    string(REPLACE ":" ";" command "${command}")
    list(GET command 0 source)
    list(GET command 1 name)
    configure_file(src/platform/${source} ${name} @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${PROJECT_BINARY_DIR}/${name}" DESTINATION .)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  install(TARGETS ${QZT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripped as Debian strips (dh_strip): cpack and `cmake --install --strip`
  # strip, and this drops the sections plain strip leaves as well.
  foreach(program IN LISTS QZT_PROGRAMS)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"cannot strip ${program}\")
  endif()
endif()")
  endforeach()

  # Manual pages get the project's version on their .TH line (the source
  # says only the program's name there) and are installed gzipped, as
  # Debian wants them.
  find_program(QZT_GZIP gzip REQUIRED)
  set(pages "")
  foreach(program IN LISTS QZT_PROGRAMS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS man/${program}.1)
    file(READ man/${program}.1 page)
    if(NOT page MATCHES "^\\.TH [^\n]* \"${program}\" ")
      message(FATAL_ERROR "man/${program}.1: the .TH line must give the source as \"${program}\"")
    endif()
    string(REGEX REPLACE "^(\\.TH [^\n]* \")${program}(\" )" "\\1${program} ${PROJECT_VERSION}\\2" page "${page}")
    file(WRITE ${PROJECT_BINARY_DIR}/man/${program}.1 "${page}")
    add_custom_command(OUTPUT man/${program}.1.gz
      COMMAND ${QZT_GZIP} -9nkf ${program}.1
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
      DEPENDS ${PROJECT_BINARY_DIR}/man/${program}.1
      VERBATIM)
    list(APPEND pages ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The package's doc folder: the user's guide as README, and the changelog
  # in Debian's format, its latest entry this version's, gzipped (a native
  # package's changelog.gz).
  install(FILES doc/guide.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/changelog)
  file(STRINGS doc/changelog top LIMIT_COUNT 1)
  if(NOT top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "doc/changelog: its first entry is not ${PROJECT_NAME} (${PROJECT_VERSION}): \"${top}\"")
  endif()
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${QZT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/changelog > changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog)
  add_custom_target(changelog ALL DEPENDS changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Debian's machine-readable copyright file, its licence text from LICENSE:
  # the paragraphs after the copyright line, indented, blank lines as " .".
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  file(READ LICENSE licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c)\" line followed by the terms")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    " ${terms}\n")
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the qzt2bmp developers")
set(CPACK_PACKAGE_CONTACT "qzt2bmp developers <qzt2bmp@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts one game's .TEX and .BG graphics to BMP and back")
set(CPACK_PACKAGE_DESCRIPTION "\
qzt2bmp turns the headerless graphics files of one game's disc into
standard Windows bitmaps: textures (.TEX, often several images packed in
one file) into 256-colour BMPs, one per image, and backgrounds (.BG) into
24-bit BMPs, with sizes taken from the disc's catalogue file.

bmp2qzt puts edited bitmaps back into the game's own formats.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" arch)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${arch})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Library dependencies from dpkg-shlibdeps (dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
