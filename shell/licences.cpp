/*
 * Builds the licence text from one fixed literal and returns it in Shift-JIS. The text is written
 * as UTF-8 and converted once at the end, so a caller that prints UTF-8 has to convert it back, as
 * the --info option does. Nothing is read from disk or asked of the libraries, so the list changes
 * only when it is edited here.
 */
#include <string>

#include "base/sjis.h"
#include "shell/licences.h"

namespace kestro {

// One section per library that this build links. Add a section with the library.
std::string licence_notices() {
  // Adjacent literals are joined with nothing between them, so a line break exists only where \n
  // is written, and a sentence split over two literals needs its own space. The \n\n at the end of
  // a section makes the empty line before the next ● heading.
  std::string text =
      "■ライセンスについて\n\n"
      "本ソフトウェアは以下のライブラリを使用しています。\n\n"
      "●SDL2\n"
      "Simple DirectMedia Layer\n"
      "Copyright (C) 1997-2022 Sam Lantinga <slouken@libsdl.org>\n"
      "This software is provided 'as-is', without any express or implied warranty. "
      "In no event will the authors be held liable for any damages arising from the use of "
      "this software. (zlib licence)\n\n"
      "●zlib\n"
      "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\n"
      "This software is provided 'as-is', without any express or implied warranty. "
      "(zlib licence)\n\n"
      "●libpng\n"
      "Copyright (c) 1995-2022 The PNG Reference Library Authors.\n"
      "Distributed under the PNG Reference Library License version 2.\n\n"
      "●libjpeg-turbo\n"
      "This software is based in part on the work of the Independent JPEG Group.\n"
      "Copyright (C) 2009-2022 D. R. Commander. Copyright (C) 1991-2020 Thomas G. Lane, "
      "Guido Vollbeding. (IJG licence, modified BSD licence, zlib licence)\n\n"
      "●libwebp\n"
      "Copyright (c) 2010, Google Inc. All rights reserved. (BSD 3-clause licence)\n\n"
      "●Snappy\n"
      "Copyright 2011, Google Inc. All rights reserved. (BSD 3-clause licence)\n\n"
      "●FreeType\n"
      "Portions of this software are copyright (C) 2022 The FreeType Project "
      "(www.freetype.org). All rights reserved. (FreeType License)\n\n"
      "●Fontconfig\n"
      "Copyright (C) 2000-2007 Keith Packard and others. (MIT licence)\n\n"
      "●FFmpeg (libavformat, libavcodec, libswscale, libswresample, libavutil)\n"
      "Copyright (c) 2000-2022 the FFmpeg developers. Licensed under the GNU Lesser General "
      "Public License version 2.1 or later (LGPL); the source is at https://ffmpeg.org/.\n\n"
      "●libdbus-1\n"
      "Copyright (C) 2002-2022 Red Hat, Inc. and others. Licensed under the Academic Free "
      "License version 2.1 or the GNU General Public License version 2 or later.\n\n"
      "●libogg, libvorbis, libtheora\n"
      "Copyright (c) 2002-2020, Xiph.org Foundation. All rights reserved. (BSD 3-clause "
      "licence)\n";
  // Shift-JIS has far fewer characters than UTF-8, so wording added above must keep to those it
  // has, as the ASCII "(C)" does.
  return utf8_to_sjis(text);
}

}  // namespace kestro
