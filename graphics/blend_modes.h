#pragma once

namespace kestro::graphics {

// The 19 blend modes of a layer (its blend-mode byte, 0..18). The names say what F(d, s) does
// with the destination byte d and the source byte s.
enum BlendMode : int {
  kBlendNormal = 0,
  kBlendAdd = 1,
  kBlendSourceMinusDestination = 2,
  kBlendMultiply = 3,
  kBlendSourceDividedByDestination = 4,
  kBlendScreen = 5,
  kBlendLighten = 6,
  kBlendDarken = 7,
  kBlendDifference = 8,
  kBlendExclusion = 9,
  kBlendOverlay = 10,  // decided by the destination
  kBlendColourDodge = 11,
  kBlendColourBurn = 12,
  kBlendLinearBurn = 13,
  kBlendHardLight = 14,  // decided by the source
  kBlendSoftLight = 15,
  kBlendVividLight = 16,
  kBlendLinearLight = 17,
  kBlendPinLight = 18,
};

inline constexpr int kBlendModeCount = 19;

}  // namespace kestro::graphics
