#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/decoded_image.h"
#include "codecs/image_decoder.h"

namespace kestro {

class ErrorReporter;
class FileLayer;
namespace graphics {
struct LayerRecord;
}

// Turns image names into layer pixels: resolves the name, reads the file under the file lock,
// and decodes it on the image decode thread, one decode at a time.
class ImageLoader {
 public:
  ImageLoader(FileLayer& files, std::atomic<uint8_t>& stop_flag);
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  void set_context(DecodeContext context) { context_ = std::move(context); }
  const DecodeContext& context() const { return context_; }

  // The decode thread. Without it, decodes run on the calling thread.
  void start();
  void stop();
  bool running() const { return thread_.joinable(); }

  // DecodeImage: one decode, on the decode thread when it runs; the caller waits. Returns the
  // decoder's result (0 success).
  int decode(std::string_view name, std::span<const uint8_t> bytes, uint8_t kind,
             DecodedImage& image);

  // LoadImage: 0 success (a missing file gives the 1x1 placeholder), 1 the file was found but
  // could not be read, -1 failure (reported). `now` stamps the record's display copy.
  int load_image(graphics::LayerRecord& record, std::string_view name,
                 std::string_view command_name, int64_t now);

 private:
  void thread_main();

  FileLayer& files_;
  std::atomic<uint8_t>& stop_flag_;
  DecodeContext context_;
  std::mutex decode_lock_;  // one decode request at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool requested_ = false;
  bool finished_ = true;
  bool quit_ = false;
  // The request slot.
  std::string_view name_;
  std::span<const uint8_t> bytes_;
  uint8_t kind_ = 0;
  DecodedImage* image_ = nullptr;
  int result_ = 0;
  std::thread thread_;
};

// Copies a decoded image into a layer record as its new source pixels (reusing the record's buffer
// where its size allows): size, base size, alpha, a freed display copy with a new stamp. False when
// the pixels cannot be allocated. load_image decodes into the record without this copy.
bool install_image(graphics::LayerRecord& record, const DecodedImage& image, int64_t now);

}  // namespace kestro
