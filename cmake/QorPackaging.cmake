# `cpack -G DEB` in the build folder makes a Debian package of what the
# install rules install, below the install prefix (`make deb` configures a
# folder of its own with the prefix /usr). The libraries it links come from
# dpkg-shlibdeps; those it loads by name when first needed (FluidSynth for
# the MIDI music, SDL for the sound device) and the SoundFont are named
# here. tools/check-deb.sh (run by `make deb` and
# the test package_libraries) fails when a library loaded by name lacks its
# package here.
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VENDOR "the QOR team")
# The maintainer field: a builder who publishes the package puts their own.
set(QOR_PACKAGE_CONTACT "the QOR team <qor-team@example.org>" CACHE STRING
  "The package's maintainer, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${QOR_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "action adventure on the PC colour text screen")
set(CPACK_PACKAGE_DESCRIPTION
  "Walk a one-character figure over two boards of coloured characters in an
80 x 25 text screen: take hearts, gems, torches, ammunition and keys, open
doors, shoot through breakable walls. PC-speaker effects and MIDI music.
Comes with a demo world (qor --demo) and the world tool qor-world.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The console fonts travel in the package (share/games/qor/fonts): console-data
# asks about keymaps when installed.
# (A variable of its own name: build trees configured before keep the old
# QOR_PACKAGE_DEPENDS, with console-data, in their cache.)
set(QOR_PACKAGE_EXTRA_DEPENDS "timgm6mb-soundfont | sf3-soundfont-gm | sf2-soundfont-gm"
  CACHE STRING "Dependencies of the package besides its libraries")
# More terminal descriptions: the 16-colour kin of xterm and screen, and
# terminals ncurses-base does not know.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term")
# The libraries loaded by name when first needed: FluidSynth (src/frontend/
# midi/fluid_synthesizer.cpp), the pulse client for the sound server
# (src/frontend/audio/sound_device_pulse.cpp), SDL for the sound device and
# the window (src/frontend/audio/sound_device_sdl.cpp, src/frontend/host/window/
# sdl_video.cpp), Xlib and GLib for the window (src/frontend/host/window/
# desktop_libraries.cpp) and libcrypto for recordings (src/frontend/record/
# crypto_library.cpp): the program links none of them.
set(QOR_LOADED_LIBRARY_PACKAGES "libfluidsynth3, libpulse0, libsdl2-2.0-0, libx11-6, libglib2.0-0, libssl3")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QOR_LOADED_LIBRARY_PACKAGES}, ${QOR_PACKAGE_EXTRA_DEPENDS}")
include(CPack)
