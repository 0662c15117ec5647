# Libraries the engine links beyond SDL2 and zlib, each on the folder that calls it. Each one is
# also named in the licence notices (shell/licences.cpp).
# libsnappy: the Snappy raw block format of the compression services (save data, .kcg pictures).
find_package(Snappy CONFIG REQUIRED)
target_link_libraries(kestro_resources PUBLIC Snappy::snappy)
# libpng, libjpeg-turbo and libwebp: the image decoders of codecs/ and the .kcg writer.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
target_link_libraries(kestro_codecs PUBLIC PkgConfig::PNG PkgConfig::JPEG PkgConfig::WEBP)
# FreeType and fontconfig: the text renderer of graphics/ (fonts in place of the Windows ones).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(kestro_graphics PUBLIC PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
# libvorbisfile (with libvorbis and libogg): Ogg Vorbis sounds, decoded from memory by audio/.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(kestro_audio PUBLIC PkgConfig::VORBISFILE)
# libtheora (decoder), libvorbis and libogg: the Theora movies of movies/, from the file bytes.
pkg_check_modules(THEORADEC REQUIRED IMPORTED_TARGET theoradec vorbis ogg)
target_link_libraries(kestro_movies PUBLIC PkgConfig::THEORADEC)
# FFmpeg (libavformat, libavcodec, libswscale, libswresample, libavutil): the media-player movie
# of movies/, in place of the system's media players (MPEG-1/2, MPEG-4, H.264, WMV/VC-1).
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale
                  libswresample libavutil)
target_link_libraries(kestro_movies PUBLIC PkgConfig::FFMPEG)
# libdbus-1: the tray icon (a StatusNotifierItem with its dbusmenu) of platform/dbus/, in place of
# the notification-area icon; private, like SDL, so nothing above the backend sees it.
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(kestro_platform_dbus PRIVATE PkgConfig::DBUS)
