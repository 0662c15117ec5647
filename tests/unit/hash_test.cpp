#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/hash.h"
#include "base/sjis.h"

namespace kestro {

TEST(Hash, Crc32PublishedVectors) {
  EXPECT_EQ(crc32_ieee(""), 0u);
  EXPECT_EQ(crc32_ieee("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32_ieee("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // A running checksum equals the one-shot checksum.
  EXPECT_EQ(crc32_ieee("6789", 4, crc32_ieee("12345")), 0xCBF43926u);
}

TEST(Hash, MurmurHash2SmhasherVerification) {
  // SMHasher's verification value for 32-bit MurmurHash2: keys 0..255 bytes long, each hashed
  // with seed 256 - length, then the 256 hashes hashed with seed 0.
  uint8_t key[256];
  uint8_t hashes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    key[i] = uint8_t(i);
    uint32_t h = murmur_hash2(key, size_t(i), uint32_t(256 - i));
    std::memcpy(&hashes[i * 4], &h, 4);
  }
  EXPECT_EQ(murmur_hash2(hashes, sizeof hashes, 0), 0x27864C1Eu);
}

TEST(Hash, MurmurHash2SeedZeroStartsFromLength) {
  EXPECT_EQ(murmur_hash2("", 0), 0u);
  // Tail bytes are unsigned: a high byte must not sign-extend into the state.
  EXPECT_NE(murmur_hash2("\xFF", 1), murmur_hash2("\x7F", 1));
  EXPECT_EQ(murmur_hash2(std::string_view("SYSTEM_START")), murmur_hash2("SYSTEM_START", 12, 0));
}

TEST(Hash, MurmurHash2InPiecesEqualsTheWholeHash) {
  std::vector<uint8_t> data(1031);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  // Pieces that end inside a word, on a word, and empty ones.
  for (size_t piece : {1, 2, 3, 4, 5, 7, 64, 1000, 2000})
    for (size_t length : {size_t(0), size_t(3), size_t(4), size_t(9), data.size()}) {
      MurmurHash2Stream h(length);
      for (size_t at = 0; at < length; at += piece) {
        h.update(data.data() + at, std::min(piece, length - at));
        h.update(data.data(), 0);
      }
      EXPECT_EQ(h.finish(), murmur_hash2(data.data(), length)) << piece << " " << length;
    }
}

TEST(Sjis, RoundTripAndTrailBytes) {
  const std::string utf8 = "終了します。よろしいですか？";
  std::string sjis = utf8_to_sjis(utf8);
  EXPECT_NE(sjis, utf8);
  EXPECT_EQ(sjis_to_utf8(sjis), utf8);
  // 0x5C is a trail byte of "表" (0x95 0x5C): it is not a path separator.
  std::string name = "\x95\x5C\\a.png";
  EXPECT_EQ(replace_sjis_char(name, '\\', '/'), "\x95\x5C/a.png");
  EXPECT_EQ(sjis_ascii_lower("\x83\x41"
                             "ABC"),
            "\x83\x41"
            "abc");                      // trail 0x41 ('A') kept
  EXPECT_EQ(sjis_to_utf8("\x81"), "?");  // a lone lead byte
  EXPECT_TRUE(is_valid_utf8(utf8));
  EXPECT_FALSE(is_valid_utf8(sjis));
}

}  // namespace kestro
