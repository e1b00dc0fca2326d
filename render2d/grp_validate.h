// The load-time check of cell images. It is the single gate between image bytes that come
// from outside (files, archive members) and every reader of cell images: the table and group
// walks, the palette, stream, block, tile, chip and font readers, and the pixel kernels, which
// test nothing. Whatever passes validateGrp can be walked by all of them without leaving the
// image, and every pixel a sprite stream, block, tile or chip places lies inside the width and
// height its header declares. Parts never share bytes (only the same part may be named by
// several entries), so a command that changes one part's pixels in place leaves every other
// part, and every table's header and offsets, as the check saw them. Every path that takes an image from a file runs it
// (checkCellImage) and refuses the image when it fails.
#pragma once
#include <cstddef>
#include <cstdint>

enum GrpCheckCode : int {
  grpValid = 0,
  grpTruncated = 1,   // a header, table, palette, pixel block or record passes the end of the data
  grpBadOffset = 2,   // a table or group entry lies outside the image
  grpBadNesting = 3,  // nesting deeper than kGrpMaxNesting
  grpBadSize = 4,     // a negative or impossible count, width, height, tile or chip size
  grpBadStream = 5,   // a sprite stream leaves the image or its declared width and height
  grpBadRecord = 6,   // a block, tile or chip record or map cell outside what the header allows
  grpBadDepth = 7,    // a sprite or chip map of a depth it cannot have
  grpTooLarge = 8,    // the pixels would need more than the arena can hold
  grpTooComplex = 9,  // more walking than the image's size can justify (overlapping entries)
  grpOverlap = 10,    // two different parts (or a part and a table's header and offsets) share bytes
};

// Where and why an image failed: reason is a fixed text, at the byte offset in the data.
struct GrpFault {
  const char* reason;
  uint64_t at;
};

// Nesting of tables and groups allowed below the outermost image.
constexpr int kGrpMaxNesting = 32;

// Checks the image of size bytes at data. Returns grpValid or the code of the first fault
// found, with its reason and position in *fault when fault is given.
int validateGrp(const uint8_t* data, size_t size, GrpFault* fault = nullptr);

// validateGrp for an image read from the file or member name: on failure it writes the log
// line "<name>: bad image: <reason> at byte <n>" and returns -1; 0 when the image is valid.
int checkCellImage(const uint8_t* data, size_t size, const char* name);
