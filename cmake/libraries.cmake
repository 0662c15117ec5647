# Libraries the engine links beyond SDL2 and zlib. Each one is also named in the licence notices
# (shell/licences.cpp).
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(kestro_engine PUBLIC PkgConfig::PNG)
