// qmgrp: writes cell image files of every type and depth from PNG files or raw pixels.
// See README.md for the command line.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grp_encode.h"
#include "render2d/grp_validate.h"

namespace {

// Filled by parse(); a field keeps its default when its option is not given.
struct Options {
  std::string kind;
  std::string output;
  std::vector<std::string> inputs;
  // -1 means --raw was absent, and readRaw() then refuses any non-PNG input.
  int rawWidth = -1, rawHeight = -1;  // --raw WxH
  std::string palette, alpha, level;
  // -1 matches no index, since indices are 0..255.
  int key = -1;
  int dx = 0, dy = 0;
  // depth chooses between 8 and 32 only for chip maps; tile images always read 32-bit frames.
  int blockSize = 32, tileSize = 32, chipSize = 32, depth = 32;
  bool withPalette = false;
  std::vector<uint32_t> extra;
  uint16_t fitWidth = 0, fitHeight = 0;
};

// A decoded PNG: indexed images keep their indices and palette; the others become B, G, R, A
// words with 8-bit alpha.
struct Picture {
  int width = 0, height = 0;
  // grey is set only for a non-indexed PNG without the colour bit.
  bool indexed = false, grey = false;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;  // BGRA, 8-bit alpha
  std::vector<uint32_t> bgra;     // BGRA, 8-bit alpha
};

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "qmgrp: %s\n", why.c_str());
  std::exit(1);
}

// A mistake in the command line: one line, exit status 2.
[[noreturn]] void usageError(const std::string& why) {
  std::fprintf(stderr, "qmgrp: %s; try --help\n", why.c_str());
  std::exit(2);
}

// Maps 0..255 onto 0..128, rounding up: 255 gives 128, 128 gives 64, 1 gives 1 and 0 stays 0.
uint8_t engineAlpha(uint8_t a) { return uint8_t((a * 128 + 127) / 255); }
// Keeps the colour bytes and replaces only the alpha byte.
uint32_t toEngine(uint32_t bgra) { return (bgra & 0x00FFFFFF) | (uint32_t(engineAlpha(uint8_t(bgra >> 24))) << 24); }

// Reads just the 8-byte signature; a shorter file is not a PNG, and a file that cannot be opened
// ends the program.
bool isPng(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) die("cannot open " + path + ": " + std::strerror(errno));
  uint8_t sig[8] = {};
  size_t n = std::fread(sig, 1, 8, f);
  std::fclose(f);
  return n == 8 && png_sig_cmp(sig, 0, 8) == 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Picture readPng(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) die("cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) die("out of memory reading " + path);
  Picture pic;
  std::vector<uint8_t> rows;
  // libpng reports an error by jumping back here; the reader is released and the program exits.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    die("bad PNG file " + path);
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  // Oversized dimensions are refused before any row buffer is sized from them.
  if (w > 0x7FFF || h > 0x7FFFFF) die(path + " is too large");
  pic.width = int(w);
  pic.height = int(h);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    pic.indexed = true;
    // Packing spreads 1, 2 and 4-bit indices to one byte each, so every row holds w index bytes.
    png_set_packing(png);
    png_colorp plte = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &plte, &count);
    png_bytep trns = nullptr;
    int trnsCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &trns, &trnsCount, nullptr);
    for (int i = 0; i < count; ++i) {
      // Palette entries past the tRNS list are opaque.
      uint32_t a = i < trnsCount ? trns[i] : 255;
      pic.palette.push_back(plte[i].blue | (plte[i].green << 8) | (plte[i].red << 16) | (a << 24));
    }
  } else {
    pic.grey = !(colourType & PNG_COLOR_MASK_COLOR);
    // The transforms turn every other colour type into 8-bit B, G, R, A: low depths and tRNS are
    // expanded, 16-bit samples are stripped to 8, grey becomes RGB, and images without alpha get
    // 0xFF. Each row is therefore w*4 bytes.
    png_set_expand(png);
    png_set_strip_16(png);
    if (pic.grey) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // The row size is read after the transforms are applied, so it matches what png_read_image
  // writes.
  png_read_update_info(png, info);
  size_t stride = png_get_rowbytes(png, info);
  rows.resize(stride * h);
  std::vector<png_bytep> pointers(h);
  for (png_uint_32 y = 0; y < h; ++y) pointers[y] = rows.data() + y * stride;
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  if (pic.indexed) {
    for (png_uint_32 y = 0; y < h; ++y) pic.indices.insert(pic.indices.end(), pointers[y], pointers[y] + w);
  } else {
    pic.bgra.resize(size_t(w) * h);
    for (png_uint_32 y = 0; y < h; ++y) std::memcpy(&pic.bgra[size_t(y) * w], pointers[y], size_t(w) * 4);
  }
  return pic;
}

// Raw input needs --raw, and its byte count must equal width*height*bytesPerPixel exactly.
std::vector<uint8_t> readRaw(const Options& o, const std::string& path, size_t bytesPerPixel) {
  if (o.rawWidth < 0) die(path + " is not a PNG file; give --raw WxH for raw pixels");
  std::vector<uint8_t> bytes = readFile(path);
  if (bytes.size() != size_t(o.rawWidth) * size_t(o.rawHeight) * bytesPerPixel)
    die(path + ": raw size does not match --raw");
  return bytes;
}

// 32-bit input: a PNG (alpha turned into 0..128) or raw B, G, R, A words taken as they are.
GrpImage32 image32(const Options& o, const std::string& path) {
  GrpImage32 img;
  // Raw words skip toEngine, so their alpha must already be on the engine's scale.
  if (!isPng(path)) {
    std::vector<uint8_t> raw = readRaw(o, path, 4);
    img.width = o.rawWidth;
    img.height = o.rawHeight;
    img.pixels.resize(raw.size() / 4);
    std::memcpy(img.pixels.data(), raw.data(), raw.size());
    return img;
  }
  Picture pic = readPng(path);
  img.width = pic.width;
  img.height = pic.height;
  if (pic.indexed) {
    // An index past the palette becomes 0, a fully transparent black pixel.
    for (uint8_t i : pic.indices) img.pixels.push_back(i < pic.palette.size() ? toEngine(pic.palette[i]) : 0);
  } else {
    for (uint32_t p : pic.bgra) img.pixels.push_back(toEngine(p));
  }
  return img;
}

// 8-bit input: the indices of an indexed PNG, the grey level of a grey PNG, or raw bytes.
GrpImage8 image8(const Options& o, const std::string& path, Picture* picture = nullptr) {
  GrpImage8 img;
  if (!isPng(path)) {
    img.width = o.rawWidth;
    img.height = o.rawHeight;
    img.pixels = readRaw(o, path, 1);
    return img;
  }
  Picture pic = readPng(path);
  img.width = pic.width;
  img.height = pic.height;
  if (pic.indexed) {
    img.pixels = pic.indices;
  } else if (pic.grey) {
    // After the grey-to-RGB transform all three colour bytes equal the grey level, and the low
    // byte is taken.
    for (uint32_t p : pic.bgra) img.pixels.push_back(uint8_t(p));
  } else {
    die(path + ": an 8-bit image needs an indexed or grey PNG");
  }
  // The decoded picture is handed back only for PNG input; raw input leaves *picture as it was.
  if (picture) *picture = std::move(pic);
  return img;
}

// Palette: --palette FILE (indexed PNG or raw colours), else the input's own PNG palette.
std::vector<uint32_t> paletteOf(const Options& o, const Picture& input) {
  std::vector<uint32_t> colours;
  // --palette takes precedence over the input's own palette.
  if (!o.palette.empty()) {
    if (isPng(o.palette)) {
      Picture p = readPng(o.palette);
      if (!p.indexed) die(o.palette + ": a palette needs an indexed PNG");
      colours = p.palette;
    } else {
      std::vector<uint8_t> raw = readFile(o.palette);
      if (raw.size() % 4) die(o.palette + ": raw palette is not whole 4-byte colours");
      colours.resize(raw.size() / 4);
      std::memcpy(colours.data(), raw.data(), raw.size());
      return colours;  // raw colours are taken as they are
    }
  } else {
    if (!input.indexed) die("no palette: give an indexed PNG or --palette");
    colours = input.palette;
  }
  // Only PNG palettes reach this point, so their 8-bit alpha is converted; raw palette words
  // returned earlier keep theirs.
  for (uint32_t& c : colours) c = toEngine(c);
  return colours;
}

// The palette as a palette part placed before a sprite in a group.
GrpBytes withPalette(const Options& o, const Picture& pic, GrpBytes sprite) {
  // Without --with-palette nothing is added, and an empty sprite from a failed encode passes
  // through unchanged so its error still reaches main().
  if (!o.withPalette || sprite.empty()) return sprite;
  std::vector<uint32_t> colours = paletteOf(o, pic);
  for (uint32_t& c : colours) c = (c & 0x00FFFFFF) | 0x80000000u;  // sprite pixels carry the alpha
  return encodeGroup({encodePalette(colours), std::move(sprite)});
}

// Dispatches on the kind. Each branch reads its own inputs and returns the encoded image, which is
// empty when encoding fails.
GrpBytes build(const Options& o) {
  const std::vector<std::string>& in = o.inputs;
  // Kinds with a single input call this, which ends the program unless exactly one input path was
  // given.
  auto one = [&]() -> const std::string& {
    if (in.size() != 1) die(o.kind + " takes one input");
    return in[0];
  };
  const std::string& k = o.kind;
  if (k == "plain32") return encodePlain32(image32(o, one()));
  if (k == "plain8") return encodePlain8(image8(o, one()));
  if (k == "rle32") return encodeRle32(image32(o, one()));
  if (k == "font") return encodeFontImage(image8(o, one()));
  if (k == "block") return encodeBlockImage(image32(o, one()), o.blockSize);
  if (k == "palette") {
    if (isPng(one())) return encodePalette(paletteOf(o, readPng(one())));
    // A raw palette file is read through a copy of the options with --palette set to the input, so
    // that paletteOf takes its raw path.
    Options p = o;
    p.palette = one();
    return encodePalette(paletteOf(p, Picture{}));
  }
  if (k == "palimage" || k == "palplane") {
    Picture pic;
    GrpImage8 idx = image8(o, one(), &pic);
    return encodePalImage(paletteOf(o, pic), idx, k == "palimage" ? grpPalImage : grpPalPlane);
  }
  if (k == "tone") {
    std::vector<uint32_t> curve(256);
    if (isPng(one())) {
      GrpImage32 img = image32(o, one());
      // Any shape with 256 pixels is accepted; the converted alpha is dropped by encodeToneCurve.
      if (img.width * img.height != 256) die("a tone curve PNG has 256 pixels");
      curve = img.pixels;
    } else {
      std::vector<uint8_t> raw = readFile(one());
      if (raw.size() != 1024) die("a raw tone curve has 1024 bytes");
      std::memcpy(curve.data(), raw.data(), 1024);
    }
    return encodeToneCurve(curve);
  }
  if (k == "rle9" || k == "rle8") {
    Picture pic;
    GrpImage8 idx = image8(o, one(), &pic);
    // The plane starts all zero: the alpha plane for rle9 or the mask for rle8.
    GrpImage8 plane{idx.width, idx.height, std::vector<uint8_t>(idx.pixels.size(), 0)};
    if (!o.alpha.empty()) {
      // A plane from --alpha is taken as given, with no scaling.
      plane = image8(o, o.alpha);
    } else {
      for (size_t i = 0; i < idx.pixels.size(); ++i) {
        uint8_t index = idx.pixels[i];
        // Otherwise the alpha comes from the PNG palette, or is 255 for non-indexed input. --key
        // forces its index transparent, and the value is then scaled to 0..128; for rle8 only zero
        // against non-zero matters.
        uint8_t a = pic.indexed ? (index < pic.palette.size() ? uint8_t(pic.palette[index] >> 24) : 0) : 255;
        if (int(index) == o.key) a = 0;
        plane.pixels[i] = engineAlpha(a);
      }
    }
    return withPalette(o, pic, k == "rle9" ? encodeRle9(idx, plane) : encodeRle8(idx, plane));
  }
  if (k == "rle48") {
    GrpImage32 img = image32(o, one());
    std::vector<uint16_t> levels(img.pixels.size(), 0);
    if (!o.level.empty()) {
      if (isPng(o.level)) {
        GrpImage8 l = image8(o, o.level);
        if (l.pixels.size() != levels.size()) die("level plane differs in size");
        // 8-bit levels are widened by 257, so 255 becomes 0xFFFF.
        for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint16_t(l.pixels[i] * 257);
      } else {
        std::vector<uint8_t> raw = readRaw(o, o.level, 2);
        std::memcpy(levels.data(), raw.data(), raw.size());
      }
    }
    return encodeRle48(img, levels);
  }
  if (k == "tile" || k == "chip") {
    if (in.empty()) die(k + " takes one input per " + (k == "tile" ? "frame" : "layer"));
    // Tile frames are always 32-bit; chip layers follow --depth.
    if (k == "tile" || o.depth == 32) {
      std::vector<GrpImage32> images;
      for (const std::string& path : in) images.push_back(image32(o, path));
      return k == "tile" ? encodeTileImage(images, o.tileSize)
                         : encodeChipMap32(images, o.chipSize, o.extra, o.fitWidth, o.fitHeight);
    }
    std::vector<GrpImage8> images;
    for (const std::string& path : in) images.push_back(image8(o, path));
    return encodeChipMap8(images, o.chipSize, o.extra, o.fitWidth, o.fitHeight);
  }
  if (k == "table" || k == "group") {
    std::vector<GrpBytes> entries;
    for (const std::string& path : in) {
      std::vector<uint8_t> bytes = readFile(path);
      GrpFault fault;
      // Each entry file must pass validateGrp before it is wrapped in the table or group.
      if (validateGrp(bytes.data(), bytes.size(), &fault) != grpValid)
        die(path + ": not a valid cell image: " + fault.reason);
      entries.push_back(std::move(bytes));
    }
    return k == "table" ? encodeTable(entries) : encodeGroup(entries);
  }
  die("unknown kind " + k);
}

// Base 0 accepts decimal, 0x hex and leading-0 octal. Empty text, trailing characters or a value
// outside the int32 range is a usage error.
int number(const char* text, const char* option) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  if (!*text || *end || v < -0x7FFFFFFFL - 1 || v > 0x7FFFFFFFL) usageError(std::string("bad number for ") + option);
  return int(v);
}

constexpr const char* kUsage =
    "usage: qmgrp KIND -o OUT [options] INPUT...\n"
    "kinds: palette plain32 plain8 palimage palplane tone rle9 rle8 rle32 rle48\n"
    "       block tile chip font table group\n"
    "options: --raw WxH  --palette FILE  --alpha FILE  --level FILE  --key INDEX\n"
    "         --with-palette  --dx N  --dy N  --block N  --tile N  --chip N  --depth 8|32\n"
    "         --extra A,B,...  --fit W,H\n"
    "Exit status: 0 written, 1 an input could not be read or encoded, 2 a usage error.\n"
    "See tools/qmgrp/README.md for each kind and option.\n";

// The kind must be the first argument and is checked against the list before any option is read;
// options may then come in any order, each value taken from the next argument.
Options parse(int argc, char** argv) {
  Options o;
  if (argc < 2) usageError("no kind given");
  o.kind = argv[1];
  if (o.kind == "--help" || o.kind == "-h") {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  static const char* const kinds[] = {"palette", "plain32", "plain8", "palimage", "palplane", "tone", "rle9", "rle8",
                                      "rle32", "rle48", "block", "tile", "chip", "font", "table", "group"};
  if (std::find(std::begin(kinds), std::end(kinds), o.kind) == std::end(kinds)) usageError("unknown kind " + o.kind);
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usageError("missing value for " + a);
      return argv[++i];
    };
    if (a == "-o") o.output = value();
    else if (a == "--raw") {
      if (std::sscanf(value(), "%dx%d", &o.rawWidth, &o.rawHeight) != 2 || o.rawWidth < 0 || o.rawHeight < 0)
        usageError("--raw wants WxH");
    } else if (a == "--palette") o.palette = value();
    else if (a == "--alpha") o.alpha = value();
    else if (a == "--level") o.level = value();
    else if (a == "--key") o.key = number(value(), "--key");
    else if (a == "--with-palette") o.withPalette = true;
    else if (a == "--dx") o.dx = number(value(), "--dx");
    else if (a == "--dy") o.dy = number(value(), "--dy");
    else if (a == "--block") o.blockSize = number(value(), "--block");
    else if (a == "--tile") o.tileSize = number(value(), "--tile");
    else if (a == "--chip") o.chipSize = number(value(), "--chip");
    else if (a == "--depth") o.depth = number(value(), "--depth");
    else if (a == "--fit") {
      unsigned w = 0, h = 0;
      if (std::sscanf(value(), "%u,%u", &w, &h) != 2 || w > 0xFFFF || h > 0xFFFF) usageError("--fit wants W,H");
      o.fitWidth = uint16_t(w);
      o.fitHeight = uint16_t(h);
    } else if (a == "--extra") {
      std::string list = value();
      // Splits on commas and reads each piece with strtoul in base 0, so an empty piece gives 0:
      // "1,,0x10" gives 1, 0, 16.
      for (size_t p = 0; p <= list.size();) {
        size_t q = list.find(',', p);
        if (q == std::string::npos) q = list.size();
        o.extra.push_back(uint32_t(std::strtoul(list.substr(p, q - p).c_str(), nullptr, 0)));
        p = q + 1;
      }
    } else if (!a.empty() && a[0] == '-') usageError("unknown option " + a);
    else o.inputs.push_back(a);
  }
  // The output path and the depth are checked only after every argument has been read.
  if (o.output.empty()) usageError("no output file (-o)");
  if (o.depth != 8 && o.depth != 32) usageError("--depth is 8 or 32");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  GrpBytes image = build(o);
  if (image.empty()) die(o.output + ": " + grpEncodeError());
  // An offset is written only when one is non-zero; otherwise the header keeps the zeros from
  // header().
  if (o.dx || o.dy) setGrpOffset(image, o.dx, o.dy);
  GrpFault fault;
  // The finished bytes, offset included, must pass the same check the table and group inputs pass,
  // so a failing image is never written.
  if (validateGrp(image.data(), image.size(), &fault) != grpValid)
    die(o.output + ": written image fails the check: " + fault.reason);
  std::ofstream out(o.output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  if (!out) die("cannot write " + o.output);
  return 0;
}
