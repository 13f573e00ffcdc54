# The Debian package, made by CPack from the install rules (scripts/package runs it):
# quboplayer_VERSION_ARCH.deb under /usr, stripped, its library dependencies computed by
# dpkg-shlibdeps.

# CPack (and the install target) build only the "installable" target's programs and files,
# which scripts/package builds first, not the whole tree with its tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quboplayer)
set(CPACK_PACKAGE_VENDOR "QuboPlayer developers")
set(CPACK_PACKAGE_CONTACT "${QUBO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for visual novels of a Japanese authoring tool")
# Debian wants the long description in lines of at most 80 characters; CPack does not wrap.
set(CPACK_PACKAGE_DESCRIPTION [=[
QuboPlayer runs the games of a Japanese visual-novel authoring tool: copy a
game's data folder (or its program with the appended archive) and open it from
the desktop's menu, the file manager or the command line. Scripts, screens,
text, sounds, movies and save files behave as they do for the game's author.

The package holds the player, a short demo game, and qubo-tool, a command-line
companion that inspects, unpacks, packs and builds game files.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUBO_PACKAGE_MAINTAINER}")
# Not "games": Debian keeps that section for packages whose programs live in /usr/games, and the
# player is installed as bin/quboplayer like the rest of its tree.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUBO_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Text is drawn with the IPA fonts (the faces games name map onto them); MIDI music wants a
# General MIDI SoundFont.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
