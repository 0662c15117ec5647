#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {
class PackArchives;
}

namespace kestro::host {

// The listings of the system command fill one list of names (Shift-JIS) of at most this many.
inline constexpr size_t kNameListLimit = 8192;

enum class Listing {
  done,
  full,    // the list reached its limit and the listing stopped
  failed,  // the folder cannot be read
};

// Appends the entries of the folder (a path on disk) in name order: folders as "name/" when
// `include_folders`, files whose name ends with "." and the filter (ASCII case ignored; every
// file when the filter is empty).
Listing list_folder(const std::string& folder, std::string_view filter_sjis, bool include_folders,
                    std::vector<std::string>& names);

// Appends the names of the pack entries that match the prefix, each once: the first nine bytes
// compare without regard to ASCII case and a shorter prefix must match to its end, the end
// included (so a short prefix finds only the name equal to it).
Listing list_pack_files(const PackArchives& packs, std::string_view prefix_sjis,
                        std::vector<std::string>& names);

}  // namespace kestro::host
