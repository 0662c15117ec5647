/*
 * Maps a file name to a picture kind code by its extension alone, without opening the file.
 */
#include "tools/sdk/picture_kind.h"

#include <cctype>

#include "codecs/image_decoder.h"

namespace kestro::sdk {

uint8_t picture_kind(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  // Without a dot the extension is empty, which matches nothing below and gives kKindOther.
  std::string ext = path.substr(dot == std::string::npos ? path.size() : dot);
  // The cast is needed because tolower is undefined for negative values other than EOF.
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return kKindPng;
  if (ext == ".bmp") return kKindBmp;
  if (ext == ".jpg" || ext == ".jpeg") return kKindJpeg;
  if (ext == ".gif") return kKindGif;
  if (ext == ".webp") return kKindWebp;
  if (ext == ".kcg") return kKindKcg;
  return kKindOther;
}

}  // namespace kestro::sdk
