#include "graphics/image_loader.h"

#include <cstring>

#include "base/errors.h"
#include "graphics/layer_record.h"
#include "resources/file_layer.h"

namespace kestro {

ImageLoader::ImageLoader(FileLayer& files, std::atomic<uint8_t>& stop_flag)
    : files_(files), stop_flag_(stop_flag) {}

ImageLoader::~ImageLoader() {
  stop();
}

void ImageLoader::start() {
  if (thread_.joinable()) return;
  quit_ = false;
  thread_ = std::thread([this] { thread_main(); });
}

void ImageLoader::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ImageLoader::thread_main() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return requested_ || quit_; });
    if (quit_ || stop_flag_.load()) {
      // Leaving with a request pending must not leave its caller waiting.
      if (requested_) {
        result_ = -1;
        requested_ = false;
        finished_ = true;
        done_.notify_all();
      }
      if (quit_) return;
      continue;
    }
    lock.unlock();
    const int result = decode_image(bytes_, kind_, name_, *image_, context_);
    lock.lock();
    // A failed decode ends only that decode: the engine's thread left its loop here, after
    // which every later image load waited for a thread that no longer took requests.
    result_ = result;
    requested_ = false;
    finished_ = true;
    done_.notify_all();
  }
}

int ImageLoader::decode(std::string_view name, std::span<const uint8_t> bytes, uint8_t kind,
                        DecodedImage& image) {
  std::lock_guard decode(decode_lock_);
  if (!thread_.joinable()) return decode_image(bytes, kind, name, image, context_);
  std::unique_lock lock(mutex_);
  name_ = name;
  bytes_ = bytes;
  kind_ = kind;
  image_ = &image;
  requested_ = true;
  finished_ = false;
  wake_.notify_all();
  done_.wait(lock, [&] { return finished_; });
  return result_;
}

namespace {

// The record shows what was decoded into its buffer: size, base size, alpha, a freed display copy
// with a new stamp.
void show_source(graphics::LayerRecord& record, const DecodedImage& image, int64_t now) {
  record.pixels = &record.source;
  record.width = record.base_width = image.width;
  record.height = record.base_height = image.height;
  record.has_alpha = image.has_alpha ? 1 : 0;
  record.display.reset();
  record.display_stamp = now;
}

// The record's own buffer is the decode's destination: a reload reuses it where its size allows.
DecodedImage into_record(graphics::LayerRecord& record) {
  DecodedImage image;
  image.target = &record.source;
  image.target_keeps_larger = record.buffer_reuse != 0;
  return image;
}

}  // namespace

bool install_image(graphics::LayerRecord& record, const DecodedImage& image, int64_t now) {
  if (!image.has_pixels()) return false;
  if (image.target != &record.source) {
    if (record.source.reshape(image.width, image.height, record.buffer_reuse != 0, false) !=
        graphics::PixelBuffer::Result::ok)
      return false;
    std::memcpy(record.source.data(), image.data(), size_t(image.width) * image.height * 4);
  }
  show_source(record, image, now);
  return true;
}

int ImageLoader::load_image(graphics::LayerRecord& record, std::string_view name,
                            std::string_view command_name, int64_t now) {
  FileRequest request;
  std::string resolved;
  const int found = files_.ResolveMediaName(request, resolved, name, kMediaImage);
  if (found < 0) return -1;
  DecodedImage image = into_record(record);
  if (found == 1) {
    // A missing picture is not an error: the layer shows one transparent grey pixel.
    if (context_.missing_picture) context_.missing_picture(name);
    if (!set_missing_image(image)) {
      if (context_.errors) context_.errors->report_error(100010, true);
      return -1;
    }
    show_source(record, image, now);
    return 0;
  }
  const uint8_t kind = request.kind;
  const bool decodable =
      (kind >= kKindBmp && kind <= kKindGif) || (kind >= kKindPsd && kind <= kKindWebp);
  if (!decodable) {
    if (context_.errors)
      context_.errors->report_error_at(100030, true,
                                       {FormatArg(command_name), FormatArg(resolved)});
    return -1;
  }
  {
    std::lock_guard file_lock(files_.file_lock());
    if (request.source == kSourceCacheEntry) {
      // The one copy of a cache hit goes straight into the record's buffer.
      if (files_.ReadCachedImage(request, image, resolved) != 0) return 1;
    } else {
      if (files_.LoadFile(request, resolved, true, false) != 0) return 1;
    }
  }
  if (request.source == kSourceCacheEntry) {
    show_source(record, image, now);
    return 0;
  }
  // A GIF fills the record's frame list in place, reusing its frames' storage.
  image.frames.swap(record.gif_frames);
  record.decoding = 1;
  const int result = decode(
      resolved, std::span<const uint8_t>(request.data.data(), request.data.size()), kind, image);
  record.decoding = 0;
  image.frames.swap(record.gif_frames);
  // A failed decode that got as far as sizing the buffer leaves it installed with what it holds,
  // so that the record's size always matches its pixels.
  if (image.width > 0) show_source(record, image, now);
  return result == kDecodeOk ? 0 : -1;
}

}  // namespace kestro
