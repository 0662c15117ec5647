# Libraries the engine links beyond SDL2 and zlib. Each one is also named in the licence notices
# (shell/licences.cpp).
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(kestro_engine PUBLIC PkgConfig::PNG)
# libjpeg-turbo, libwebp and Snappy: the image decoders of codecs/ and the .kcg writer.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# Debian ships no pkg-config file for Snappy.
find_library(SNAPPY_LIBRARY NAMES snappy REQUIRED)
find_path(SNAPPY_INCLUDE_DIR NAMES snappy-c.h REQUIRED)
target_include_directories(kestro_engine PUBLIC ${SNAPPY_INCLUDE_DIR})
target_link_libraries(kestro_engine PUBLIC PkgConfig::JPEG PkgConfig::WEBP ${SNAPPY_LIBRARY})
