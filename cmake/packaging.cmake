# Installation and the Debian package.
#
# `cmake --install <build> --prefix <prefix>` lays the program out as the
# build does, under <prefix>/lib/lumivex:
#   lib/lumivex/bin/lumivex, lib/lumivex/bin/lumiplug-host
#   lib/lumivex/info.plist and lib/lumivex/{settings,textures,translations,help,images}
#   lib/lumivex/lib/lumiplug.so and the library it shares with its host
# The program finds that folder from its own location (the executable's folder
# cut before its last "/"), so any prefix does; bin/lumivex is a relative link
# to it. For the desktop: share/applications/<id>.desktop, the program symbol
# in share/icons/hicolor and the file types the shared MIME database lacks in
# share/mime/packages, <id> being the bundle identifier of info.plist; the
# entry's Exec and TryExec name <prefix>/bin/lumivex. An install into a
# prefix (no DESTDIR) refreshes the desktop's caches of entries and file
# types there. share/metainfo and share/lumivex/screenshots give a software
# centre its page; share/doc/lumivex and share/man/man1 hold the papers.
# `--strip` installs the program without its debugging data (~7 MB instead
# of ~95 MB); scripts/uninstall.sh removes what install_manifest.txt lists.
#
# `cpack -G DEB` (scripts/package.sh, in a build folder of its own) packs the
# same for /usr, its dependencies found by dpkg-shlibdeps from the libraries
# the program links.
#
# Default programs. The entry names every file type the program opens, for
# "Open with". A direct install into ~/.local or /usr/local gives the types
# whose default it took back (cmake/desktopentry.cmake). The package cannot:
# GLib and xdg-mime take a default from a list of defaults (~/.config, /etc/xdg,
# then $XDG_DATA_DIRS/applications, the desktop's own <desktop>-mimeapps.list
# first), else the first entry opening the type in the first data folder, by
# name within a folder (update-desktop-database sorts mimeinfo.cache). The
# lists in /usr/share/applications are the desktops' (gnome-, kde-,
# x-cinnamon-mimeapps.list; mimeapps.list is sxmo-utils'), /etc/xdg/mimeapps.list
# is the administrator's, a maintainer script writes into no home folder, and
# an entry in a data folder of its own after /usr/share (which would rank
# after every viewer) would need every session's XDG_DATA_DIRS changed and
# leave the software centre and the caches' triggers without it. So the
# package writes no list: GNOME, Plasma and Cinnamon keep their viewers by
# their lists, gpicview, lximage-qt and eom by name, Xfce's
# org.xfce.ristretto loses JPEG, PNG and TIFF to org.lumivex.LumivexPro by
# name unless the user has chosen.

include(GNUInstallDirs)
set(LUMIVEX_INSTALL_APP_DIR "lib/lumivex" CACHE STRING "The program's folder, relative to the prefix")

if(TARGET lumivex)
  install(TARGETS lumivex RUNTIME DESTINATION "${LUMIVEX_INSTALL_APP_DIR}/bin")

  install(FILES "${LUMIVEX_APP_DIR}/info.plist" DESTINATION "${LUMIVEX_INSTALL_APP_DIR}")
  install(DIRECTORY "${LUMIVEX_APP_DIR}/settings" "${LUMIVEX_APP_DIR}/textures" "${LUMIVEX_APP_DIR}/translations"
                    "${LUMIVEX_APP_DIR}/images"
          DESTINATION "${LUMIVEX_INSTALL_APP_DIR}")
  # No help document is shipped yet: the folder stands where the program looks.
  install(DIRECTORY DESTINATION "${LUMIVEX_INSTALL_APP_DIR}/help")
  install(DIRECTORY "${LUMIVEX_APP_DIR}/help/" DESTINATION "${LUMIVEX_INSTALL_APP_DIR}/help" OPTIONAL)

  # The command: a link relative to the prefix, made in the build tree and
  # installed as a link.
  file(RELATIVE_PATH _command_target "/prefix/${CMAKE_INSTALL_BINDIR}"
       "/prefix/${LUMIVEX_INSTALL_APP_DIR}/bin/lumivex")
  file(MAKE_DIRECTORY "${LUMIVEX_DESKTOP_DIR}/bin")
  file(CREATE_LINK "${_command_target}" "${LUMIVEX_DESKTOP_DIR}/bin/lumivex" SYMBOLIC)
  install(PROGRAMS "${LUMIVEX_DESKTOP_DIR}/bin/lumivex" DESTINATION "${CMAKE_INSTALL_BINDIR}")

  install(FILES "${CMAKE_SOURCE_DIR}/data/desktop/${LUMIVEX_DESKTOP_ID}.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages")
  install(DIRECTORY "${LUMIVEX_DESKTOP_DIR}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")

  # The software centre's page: the metainfo and the screenshot it shows.
  install(FILES "${CMAKE_SOURCE_DIR}/data/desktop/${LUMIVEX_DESKTOP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES "${CMAKE_SOURCE_DIR}/data/desktop/screenshots/main-window.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lumivex/screenshots")

  # The papers: licence, changes, manual page.
  install(FILES "${CMAKE_SOURCE_DIR}/data/package/copyright" "${LUMIVEX_DESKTOP_DIR}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/lumivex")
  install(FILES "${LUMIVEX_DESKTOP_DIR}/lumivex.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

  # Last, the desktop entry with the command's absolute path (written at
  # install time, when the prefix is known), and the desktop's caches.
  install(CODE "
    set(LUMIVEX_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/data/desktop/${LUMIVEX_DESKTOP_ID}.desktop.in\")
    set(LUMIVEX_DESKTOP_STAGING \"${LUMIVEX_DESKTOP_DIR}/staging\")
    set(LUMIVEX_DESKTOP_ID \"${LUMIVEX_DESKTOP_ID}\")
    set(LUMIVEX_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(LUMIVEX_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
  install(SCRIPT "${CMAKE_SOURCE_DIR}/cmake/desktopentry.cmake")
endif()

# The changelog and the manual page, compressed as Debian ships them
# (gzip -9n: the same bytes at every build).
find_program(LUMIVEX_GZIP gzip REQUIRED)
set(_papers)
foreach(_source changelog lumivex.1)
  set(_packed "${LUMIVEX_DESKTOP_DIR}/${_source}.gz")
  add_custom_command(OUTPUT "${_packed}"
    COMMAND "${LUMIVEX_GZIP}" -9n -c "${CMAKE_SOURCE_DIR}/data/package/${_source}" > "${_packed}"
    DEPENDS "${CMAKE_SOURCE_DIR}/data/package/${_source}"
    VERBATIM)
  list(APPEND _papers "${_packed}")
endforeach()
add_custom_target(lumivex_papers ALL DEPENDS ${_papers})

# The export plug-in and its stand-in host, beside the program. The host looks
# for the module in the folder "lib" beside its own folder first.
if(TARGET lumiplug)
  set_target_properties(lumiplug-host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  set_target_properties(lumiplug PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS lumiplug-host RUNTIME DESTINATION "${LUMIVEX_INSTALL_APP_DIR}/bin")
  install(TARGETS lumiplug lumiplug_carbon
          LIBRARY DESTINATION "${LUMIVEX_INSTALL_APP_DIR}/lib"
          RUNTIME DESTINATION "${LUMIVEX_INSTALL_APP_DIR}/lib")
endif()

# The Debian package. The version is the program's own (app/startup.h).
file(STRINGS "${CMAKE_SOURCE_DIR}/app/startup.h" _version_lines
     REGEX "^constexpr int kVersion(Major|Minor|Build) = [0-9]+;")
foreach(_part Major Minor Build)
  string(REGEX MATCH "kVersion${_part} = ([0-9]+)" _match "${_version_lines}")
  set(_version_${_part} "${CMAKE_MATCH_1}")
endforeach()
set(CPACK_PACKAGE_NAME "lumivex")
set(CPACK_PACKAGE_VENDOR "Lumivex")
set(CPACK_PACKAGE_VERSION "${_version_Major}.${_version_Minor}.${_version_Build}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Photo processing from photographs and camera RAW files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Lumivex turns a photograph (camera RAW files too) into a 16-bit working\n"
       "image, finishes it with a chain of operators, usually started from a\n"
       "preset, and saves it in 8-, 16- or 32-bit formats with its metadata.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumivex.invalid/")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumivex <packages@lumivex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program needs to open its window comes with the libraries
# dpkg-shlibdeps finds: Debian's libqt6gui6 carries Qt's xcb platform plug-in
# (X11 and XWayland) itself; qt6-qpa-plugins, which it recommends, holds only
# the VNC one. Checked on a minimal root installed without recommends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
set(CPACK_GENERATOR "DEB")
include(CPack)
