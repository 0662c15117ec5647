/*
 * Collects data blocks in memory, turns them into save files or memory slots, and reads single
 * blocks back from either. Both writers hand the built blocks to compose_save and empty them with
 * discard at the end, so the next save starts from nothing. A file save first reads the present
 * file, because its entries are merged with the new ones. To get the slots into a file, pack_slots
 * must run before write_file, with no slot save in between, since it stores them as block 1024.
 */
#include "persistence/save_data.h"

#include <cerrno>
#include <cstring>

#include "base/sjis.h"
#include "platform/input_files.h"

namespace kestro {

namespace {

// Offsets in the layout are 32-bit, so a file may not grow past them.
constexpr uint64_t kMaxSaveFileSize = UINT32_MAX;

int fail(SaveFailure& failure, int error) {
  failure.system_error = error;
  failure.detail = std::strerror(error);
  return kErrorSaveCreate;
}

}  // namespace

void SaveData::discard() {
  for (auto& b : blocks_) {
    b.clear();
    b.shrink_to_fit();
  }
}

std::string SaveData::shown_path(const std::string& name) const {
  return folder_.path() + sjis_to_utf8(name);
}

int SaveData::write_file(const std::string& name, SaveFailure& failure) {
  const std::string disk_name = sjis_to_utf8(name);
  std::string error;
  int err = 0;
  if (folder_.root.empty()) return fail(failure, ENOENT);
  platform::OpenFolder folder = platform::find_folder_below(folder_.root, folder_.parts, &err);
  if (!folder && err == ENOENT) {
    // The missing folders are made below the nearest one that exists: inside the game folder
    // only save/ itself, in the user's folders the whole path.
    std::string base = folder_.root;
    std::vector<std::string> missing = folder_.parts;
    int base_err = 0;
    // Climbs one level per turn until a folder exists. The search skips a trailing slash:
    // "/home/u/data/" becomes base "/home/u", and "data" goes in front of `missing`. A folder
    // directly under "/" is not split further.
    while (folder_.make_root && !platform::find_folder_below(base, {}, &base_err) &&
           base_err == ENOENT) {
      const size_t slash = base.find_last_of('/', base.size() > 1 ? base.size() - 2 : 0);
      if (slash == std::string::npos || slash == 0) break;
      std::string last = base.substr(slash + 1);
      if (!last.empty() && last.back() == '/') last.pop_back();
      missing.insert(missing.begin(), last);
      base.resize(slash);
    }
    folder = platform::open_folder_below(base, missing, &error);
    err = errno;
  }
  if (!folder) return fail(failure, err ? err : EIO);
  std::vector<uint8_t> old;
  // No file, or a file of zero bytes, leaves `old` empty, and compose_save then starts a new one.
  if (auto file = platform::InputFile::open_in(folder, disk_name, &err)) {
    if (file->size() > kMaxSaveFileSize) return kErrorDamagedBlock;
    old.resize(size_t(file->size()));
    if (!file->read_at(0, old.data(), old.size())) return fail(failure, errno ? errno : EIO);
  } else if (err != ENOENT) {
    return fail(failure, err);
  }
  std::vector<uint8_t> image;
  if (const int rc = compose_save(old, blocks_, kMaxDno, image, failure.bad_dno)) return rc;
  // compose_save cuts offsets to 32 bits, so this check after it is what keeps a wrapped offset
  // off the disk.
  if (image.size() > kMaxSaveFileSize) return fail(failure, EFBIG);
  auto out = platform::ReplacementFile::create_in(folder, disk_name, 0666, shown_path(name), &error,
                                                  write_options);
  if (!out) return fail(failure, errno ? errno : EIO);
  out->write(image.data(), image.size());  // a failure is reported by commit
  if (!out->commit(&error)) return fail(failure, out->error_number());
  discard();
  return 0;
}

void SaveData::write_slot(int slot) {
  std::vector<uint8_t>& bytes = slots_[size_t(slot)];
  int32_t unused = 0;
  // With no old bytes compose_save takes its new-file path, which returns 0 and does not touch the
  // last argument.
  compose_save({}, blocks_, kLastSlotDno, bytes, unused);
  bytes.reserve(kMinSlotCapacity);
  discard();
}

bool SaveData::pack_slots() {
  std::vector<uint8_t> package = slot_package(slots_);
  if (package.empty()) return false;
  blocks_[kSlotPackageDno] = std::move(package);
  return true;
}

int SaveData::read_file_block(const std::string& name, int dno, std::vector<uint8_t>& block,
                              SaveFailure& failure) const {
  // Stands as the reported error when no root is set and so no folder is looked up.
  int err = ENOENT;
  const platform::OpenFolder folder =
      folder_.root.empty() ? platform::OpenFolder()
                           : platform::find_folder_below(folder_.root, folder_.parts, &err);
  std::unique_ptr<platform::InputFile> file;
  if (folder) file = platform::InputFile::open_in(folder, sjis_to_utf8(name), &err);
  if (!file) {
    failure.system_error = err;
    failure.detail = std::strerror(err);
    return kErrorSaveOpen;
  }
  const SaveBytes bytes{file->size(), [&file](uint64_t pos, uint8_t* out, size_t n) {
                          return file->read_at(pos, out, n);
                        }};
  return read_save_block(bytes, dno, block);
}

int SaveData::read_slot_block(int slot, int dno, std::vector<uint8_t>& block) const {
  // An empty slot fails with kErrorSaveMagic, since it is shorter than the header.
  return read_save_block(memory_bytes(slots_[size_t(slot)]), dno, block);
}

}  // namespace kestro
