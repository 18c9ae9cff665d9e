# The Debian package, made by CPack from the install rules (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvent)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvent developers")
set(CPACK_PACKAGE_CONTACT "${QUORVENT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVENT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every caption, menu and message is Japanese: without a Japanese font the
# window is boxes, so the font is a dependency, not a recommendation. Qt's
# Japanese texts are read at start. The libraries the program links (Qt,
# uchardet) come from dpkg-shlibdeps with their versions; QScintilla is
# built into the program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-ipafont-gothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "editor for a file's text and all its named streams
Quorvent shows every data stream of one file side by side: the file's
ordinary content on the first tab, and each named stream attached to the
file on a tab of its own. On Linux the named streams are the file's user
extended attributes; on NTFS mounted by ntfs-3g they are its alternate data
streams. Every modified page is saved back to its own stream, in place.
.
The interface is Japanese.")
include(CPack)
