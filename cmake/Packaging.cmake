# `cpack -G DEB` in a build directory makes the Debian package; its dependencies come from the
# shared libraries the installed binaries link (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VENDOR Kavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI value notations and SysEx checksums")
set(CPACK_PACKAGE_DESCRIPTION [[
Kavrel is a small desktop tool for people who program MIDI instruments.
It shows one integer at once as 16-bit decimal, hex and binary, as a 14-bit
MIDI value split into MSB and LSB, as a character and as a note name, and
computes the 7-bit checksum of System Exclusive messages.

kavrel-cli offers the same computations to scripts.]])
set(KAVREL_PACKAGE_MAINTAINER "Kavrel developers <maintainers@kavrel.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${KAVREL_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_PACKAGE_NAME kavrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's layout is measured for a narrow metric-compatible sans.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
