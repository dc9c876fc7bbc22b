# Every outside library the program uses, found once here so that each folder only links targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Sql PrintSupport Test LinguistTools)
find_package(OpenSSL 3 REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XMLSEC REQUIRED IMPORTED_TARGET xmlsec1-openssl)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# Firebird's client library (embedded engine through its plug-in) for creating databases.
find_path(FBCLIENT_INCLUDE_DIR ibase.h REQUIRED)
find_library(FBCLIENT_LIBRARY fbclient REQUIRED)
add_library(Quillon::FbClient UNKNOWN IMPORTED)
set_target_properties(Quillon::FbClient PROPERTIES
  IMPORTED_LOCATION ${FBCLIENT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FBCLIENT_INCLUDE_DIR})

find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
add_library(Quillon::Zint UNKNOWN IMPORTED)
set_target_properties(Quillon::Zint PROPERTIES
  IMPORTED_LOCATION ${ZINT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZINT_INCLUDE_DIR})
