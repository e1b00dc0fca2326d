// Screen transitions and whole-page effects between work pages: one frame of a crossfade,
// rule wipe, saturating sum or blinds; light and grey operations from one page to another;
// the rule image written into a page's alpha bytes; the colour look-up tables (fade tables)
// mapped over a page or a rectangle. Pages are numbers 0..2 that the caller has checked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render2d/kernels.h"
#include "render2d/pixel_ops.h"

// Transition types of pageTransition.
enum TransitionType : int32_t {
  crossFadePages = 0,
  ruleWipeShift = 1,
  ruleWipe = 2,
  ruleWipeSub = 3,
  ruleWipeColor = 4,
  ruleWipeEdge = 5,
  fadeSumPages = 16,
  fadeInvSumPages = 17,
  ruleWipeSoft = 32,
  blindsLeftToRight = 256,
  blindsRightToLeft = 257,
  blindsBottomToTop = 258,
  blindsTopToBottom = 259,
};
// Types from here on take (src, dest, level [, band]); below it (a, b, dest, level [, extra]).
constexpr int32_t kFirstBlindsType = 256;
constexpr int32_t kLastBlindsForm = 271;

// The 256 weights of a rule-driven transition (types 1..5 and 32) for each rule byte r, and
// how they combine the pages. False for a type that is not rule-driven.
bool transitionWeights(int32_t type, uint32_t level, uint32_t extra, PixelLanes weights[256]);

// One frame of transition type (0..255) into page dest from pages a and b (the rule is the
// alpha byte of b's pixels). Unknown types do nothing.
void pageTransition(int32_t type, int32_t a, int32_t b, int32_t dest, uint32_t level, uint32_t extra);
// One step of blinds type (256..259) from page src into page dest; band 0 means 16 and a
// negative band draws nothing. Other types do nothing.
void pageBlinds(int32_t type, int32_t src, int32_t dest, int64_t level, int32_t band);

void addPageLight(int32_t src, int32_t dst, uint32_t colour);
void subPageLight(int32_t src, int32_t dst, uint32_t colour);
// Every byte of the destination pixel := the source's green byte, then satAdd tint per byte.
void greyTintPage(int32_t src, int32_t dst, uint32_t tint);
// greyTintPage, then XOR with mask.
void greyTintXorPage(int32_t src, int32_t dst, uint32_t tint, uint32_t mask);
// The alpha byte of every window pixel := the plane's byte at the same place (rows of 800).
void writePageAlpha(int32_t page, const uint8_t* plane);

// The fade tables: blue, green, red; kinds that build one table write only the blue table.
struct FadeTable {
  int32_t table[3][256];
};
extern FadeTable fadeTables;

// Fade table kinds.
enum FadeTableKind : int32_t {
  fadeToward = 0,
  fadeTowardCapped = 1,
  fadeAwayClamped = 2,
  fadeTowardColour = 17,
  fadeAwayColour = 18,
};

// Builds the tables of kind from target t and level a (kinds 3..16 and above 18 build
// nothing). Every product and quotient is computed in 64 bits; an entry that leaves 32 bits
// keeps its low 32 bits.
void buildFadeTable(int32_t kind, int32_t target, int32_t level);
// dst pixel = T[B] | T[G] << 8 | T[R] << 16 over the page window, with T the blue table.
void mapPageTable(int32_t src, int32_t dst);
// mapPageColors in place over the w x h rectangle at (x, y) of page, clipped to the page with
// its margins; nothing when the width or height is below 1.
void mapPageRectColors(int32_t page, int32_t x, int32_t y, int32_t w, int32_t h);
// The same with the three tables over a w x h block, src and dst rows the given pitches (in
// pixels) apart; src may be dst.
void mapPageColors(const FadeTable& tables, uint32_t* dst, const uint32_t* src, int w, int h, ptrdiff_t srcPitch,
                   ptrdiff_t dstPitch);
