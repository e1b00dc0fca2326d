// The sprite kernel tables of one kernel form: which walker and operation draws each draw
// mode in each orientation, for stream depths 9, 8, 32 and 48, and the plane and surface
// kernels. Every kernel is one instantiation of a walker (sprite_walk.h) with an operation
// (sprite_ops.h); the family each entry implements is named beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "render2d/kernels.h"
#include "render2d/sprite_ops.h"
#include "render2d/sprite_walk.h"

template <uint32_t Orient, class Op>
void rle9Kernel(uint32_t* anchor, const uint8_t* stream, const uint32_t* palette, BlendColor colour) {
  walkRle9<Orient>(anchor, kPagePitch, stream, palette, Op(colour));
}

// Depth 8, 32 and 48 on a page: the normal orientation follows the byte offsets.
template <int Depth, uint32_t Orient, class Op>
void rleKernel(uint32_t* anchor, const uint8_t* stream, const uint32_t* palette, BlendColor colour) {
  walkRle<Depth, Orient, Orient == orientNormal>(anchor, kPagePitch, stream, palette, Op(colour));
}

// The kernel of a depth, orientation and operation.
template <int Depth, uint32_t Orient, class Op>
constexpr SpriteKernel kernelOf() {
  if constexpr (Depth == 9) return &rle9Kernel<Orient, Op>;
  else return &rleKernel<Depth, Orient, Op>;
}

// Which orientations a family has: the first 1, 2, 4 or all 8 codes.
enum class Members { normal = 1, normalMirrored = 2, firstFour = 4, all = 8 };

template <int Depth, class Op, size_t... O>
constexpr void setMembers(SpriteKernelTable& t, uint32_t mode, std::index_sequence<O...>) {
  ((t.kernel[mode][O] = kernelOf<Depth, uint32_t(O << 8), Op>()), ...);
}

template <int Depth, class Op, Members M>
constexpr void setFamily(SpriteKernelTable& t, uint32_t mode) {
  setMembers<Depth, Op>(t, mode, std::make_index_sequence<size_t(M)>());
}

// One member: mode in the orientation code Orient.
template <int Depth, uint32_t Orient, class Op>
constexpr void setMember(SpriteKernelTable& t, uint32_t mode) {
  t.kernel[mode][Orient >> 8] = kernelOf<Depth, Orient, Op>();
}

template <class F>
constexpr SpriteKernelTable makeRle9Table() {
  using S = ColourStep;
  SpriteKernelTable t{};
  setFamily<9, BlendOp<F, S::none>, Members::all>(t, modeNormal);                     // drawRle9
  setFamily<9, BlendOp<F, S::none>, Members::normalMirrored>(t, modeCopy);            // drawRle9
  setFamily<9, AddOp<F, S::add>, Members::normalMirrored>(t, modeAdd);                // drawRle9Add
  setFamily<9, BlendOp<F, S::add>, Members::normalMirrored>(t, modeAddColor);         // drawRle9AddColor
  setFamily<9, BlendOp<F, S::subComplement>, Members::normalMirrored>(t, modeSubColor);  // drawRle9SubColor
  setFamily<9, ChannelOp<F, false>, Members::normalMirrored>(t, modeChannel);         // drawRle9Channel
  setFamily<9, GlobalAlphaOp<F, S::addNoAlpha>, Members::normalMirrored>(t, modeAddColorAlpha);  // drawRle9AddColorAlpha
  setFamily<9, GlobalAlphaOp<F, S::subComplementNoAlpha>, Members::normalMirrored>(t, modeSubColorAlpha);  // drawRle9SubColorAlpha
  setFamily<9, BlendOp<F, S::tone>, Members::all>(t, modeTone);                      // drawRle9Tone
  setFamily<9, GlobalAlphaOp<F, S::tone>, Members::all>(t, modeToneAlpha);           // drawRle9ToneAlpha
  setFamily<9, MarkOp<F, 0x7F000000u>, Members::normalMirrored>(t, modeMark);         // drawRle9Mark
  return t;
}

template <class F>
constexpr SpriteKernelTable makeRle8Table() {
  SpriteKernelTable t{};
  setFamily<8, BlendOp<F, ColourStep::none>, Members::all>(t, modeCopy);      // drawRle8
  setFamily<8, AddOp<F, ColourStep::none>, Members::all>(t, modeAdd);         // drawRle8Add
  setFamily<8, SubNegatedOp<F>, Members::normalMirrored>(t, modeSubInverse);  // drawRle8SubInverse
  setFamily<8, MultiplyOp<F>, Members::normalMirrored>(t, modeMultiply);      // drawRle8Multiply
  setFamily<8, ToneBySpriteOp<F>, Members::normalMirrored>(t, modeToneBySprite);  // drawRle8ToneBySprite
  return t;
}

template <class F>
constexpr SpriteKernelTable makeRle32Table() {
  using S = ColourStep;
  SpriteKernelTable t{};
  setFamily<32, BlendOp<F, S::none>, Members::normalMirrored>(t, modeNormal);  // drawRle32
  // Mode 0 flipped: drawRle32Channel with each colour channel at 127/128, alpha kept.
  setMember<32, orientFlipped, FixedColourOp<ChannelOp<F, false>, channelColourMode0>>(t, modeNormal);
  setMember<32, orientRotated180, FixedColourOp<ChannelOp<F, false>, channelColourMode0>>(t, modeNormal);
  // Mode 0 turned: drawRle32ToneAlpha with no colour shift and a global alpha of 127.
  setMember<32, orientTransposed, FixedColourOp<GlobalAlphaOp<F, S::toneAlphaRaised>, toneColourMode0>>(t, modeNormal);
  setMember<32, orientRotated90Cw, FixedColourOp<GlobalAlphaOp<F, S::toneAlphaRaised>, toneColourMode0>>(t, modeNormal);
  setMember<32, orientRotated90Ccw, FixedColourOp<GlobalAlphaOp<F, S::toneAlphaRaised>, toneColourMode0>>(t, modeNormal);
  setMember<32, orientAntiTransposed, FixedColourOp<GlobalAlphaOp<F, S::toneAlphaRaised>, toneColourMode0>>(t,
                                                                                                          modeNormal);
  setFamily<32, BlendOp<F, S::none>, Members::normalMirrored>(t, modeCopy);            // drawRle32
  setFamily<32, AddOp<F, S::none>, Members::normalMirrored>(t, modeAdd);               // drawRle32Add
  setFamily<32, BlendOp<F, S::add>, Members::normalMirrored>(t, modeAddColor);         // drawRle32AddColor
  setFamily<32, SubOp<F, S::none>, Members::normalMirrored>(t, modeSub);               // drawRle32Sub
  setFamily<32, SubOp<F, S::complement>, Members::normalMirrored>(t, modeSubInverse);  // drawRle32SubInverse
  setFamily<32, BlendOp<F, S::subComplement>, Members::normalMirrored>(t, modeSubColor);  // drawRle32SubColor
  // drawRle32Channel: the colour limited to 128 in the normal orientation only.
  setFamily<32, ChannelOp<F, false>, Members::firstFour>(t, modeChannel);
  setMember<32, orientNormal, ChannelOp<F, true>>(t, modeChannel);
  setFamily<32, GlobalAlphaOp<F, S::addNoAlpha>, Members::normalMirrored>(t, modeAddColorAlpha);  // drawRle32AddColorAlpha
  setFamily<32, GlobalAlphaOp<F, S::subComplementNoAlpha>, Members::normalMirrored>(t, modeSubColorAlpha);  // drawRle32SubColorAlpha
  setFamily<32, BlendOp<F, S::tone>, Members::normalMirrored>(t, modeTone);                // drawRle32Tone
  setFamily<32, GlobalAlphaOp<F, S::toneAlphaRaised>, Members::all>(t, modeToneAlpha);     // drawRle32ToneAlpha
  setFamily<32, MarkOp<F, 0x80000000u>, Members::normal>(t, modeMark);                     // drawRle32Mark
  setFamily<32, BehindOp<F>, Members::normal>(t, modeBehind);                              // drawRle32Behind
  setFamily<32, ChannelOp<F, false, true>, Members::normal>(t, modeChannelClearAlpha);      // drawRle32ChannelClearAlpha
  setFamily<32, AlphaOnlyOp<F>, Members::normal>(t, modeAlphaOnly);                        // drawRle32AlphaOnly
  setFamily<32, AlphaAddOp<F>, Members::normal>(t, modeAlphaAdd);                          // drawRle32AlphaAdd
  setFamily<32, AlphaSubOp<F>, Members::normal>(t, modeAlphaSub);                          // drawRle32AlphaSub
  return t;
}

template <class F>
constexpr SpriteKernelTable makeRle48Table() {
  SpriteKernelTable t{};
  setFamily<48, BlendOp<F, ColourStep::none>, Members::normal>(t, modeNormal);  // drawRle48
  setFamily<48, RevealOp<F>, Members::normal>(t, modeLevelReveal);              // drawRle48Reveal
  return t;
}

template <class F>
inline constexpr SpriteKernelTable rle9Table = makeRle9Table<F>();
template <class F>
inline constexpr SpriteKernelTable rle8Table = makeRle8Table<F>();
template <class F>
inline constexpr SpriteKernelTable rle32Table = makeRle32Table<F>();
template <class F>
inline constexpr SpriteKernelTable rle48Table = makeRle48Table<F>();

// Plane and surface kernels: the normal orientation on rows pitch pixels apart.
template <class F>
void drawRle9ToPlane(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream, const uint32_t* palette) {
  walkRle9<orientNormal>(anchor, pitch, stream, palette, BlendOp<F, ColourStep::none>(0));
}

template <class F>
void drawRle9ToSurfaceOpaque(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream, const uint32_t* palette) {
  walkRle9<orientNormal>(anchor, pitch, stream, palette, OpaquePaletteOp<BlendOp<F, ColourStep::none>>(0));
}

template <class F>
void drawRle32ToSurface(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream) {
  walkRle<32, orientNormal, false>(anchor, pitch, stream, nullptr, BlendOp<F, ColourStep::none>(0));
}

template <class F>
inline constexpr PlaneKernels planeKernelsOf = {&drawRle9ToPlane<F>, &drawRle9ToSurfaceOpaque<F>, &drawRle32ToSurface<F>};
