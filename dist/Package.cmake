# The Debian package (cpack -G DEB, see scripts/package.sh): what `cmake --install` places,
# under /usr, with dependencies computed from the shared libraries the programs use.
set(DERAVIZIRUD_PACKAGE_MAINTAINER "DeRavIzirud developers <dev@deravizirud.local>"
    CACHE STRING "Maintainer of the Debian package: a name and an e-mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deravizirud)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DeRavIzirud developers")
set(CPACK_PACKAGE_CONTACT "${DERAVIZIRUD_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for Norvane application and replication logs")
# Lines of the long description as they appear in the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "DeRavIzirud shows the log files of the Norvane platform newest record first\n"
  "and follows them as they grow: the TAB-separated application logs and the\n"
  "event logs of data exchanges. It filters and sorts millions of records, shows\n"
  "call stacks and memory maps, and exports to Excel workbooks.\n"
  "deravizirud-cli reads the same logs without a window, for scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open opens exported workbooks, error-report mails and links of the viewer's scheme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
