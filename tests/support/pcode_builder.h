// P-code and game files built in memory: code words from small helpers, so that a test reads
// like the stream it makes; a code stream with forward positions patched in later; and the
// bytes of a module file and of the project file, laid out as qmasm writes them.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "pcode.h"
#include "project.h"

struct Code {
  std::vector<uint16_t> w;
  Code() = default;
  Code(std::initializer_list<uint16_t> words) : w(words) {}
  Code& operator+=(const Code& o) {
    w.insert(w.end(), o.w.begin(), o.w.end());
    return *this;
  }
  friend Code operator+(Code a, const Code& b) { return a += b; }
  size_t size() const { return w.size(); }
};

inline Code Int(int16_t v) { return {CodeInt, uint16_t(v)}; }
inline Code Long(int32_t v) { return {CodeLong, uint16_t(uint32_t(v) & 0xFFFF), uint16_t(uint32_t(v) >> 16)}; }
inline Code Real(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return {CodeFloat, uint16_t(b & 0xFFFF), uint16_t(b >> 16)};
}
inline Code VarI(int16_t i) { return {CodeVarInt, uint16_t(i)}; }
inline Code VarF(int16_t i) { return {CodeVarFloat, uint16_t(i)}; }
inline Code VarS(int16_t i) { return {CodeVarText, uint16_t(i)}; }
inline Code VarM(int16_t i) { return {CodeVarBlock, uint16_t(i)}; }
inline Code Msg(uint16_t i) { return {CodeMsg, i}; }
inline Code Op(uint16_t o) { return {o}; }
inline Code End() { return {CodeEnd}; }
inline Code Comma() { return {CodeComma}; }

// A code stream with forward positions patched in later.
struct Asm {
  std::vector<uint16_t> w;
  int32_t pos() const { return int32_t(w.size()); }
  Asm& operator<<(const Code& c) {
    w.insert(w.end(), c.w.begin(), c.w.end());
    return *this;
  }
  int32_t hole() {
    w.push_back(0);
    return pos() - 1;
  }
  void patch(int32_t at, int32_t v) { w[size_t(at)] = uint16_t(v); }
  int32_t open() {
    w.push_back(CodeBlockOpen);
    return hole();
  }
  void close(int32_t endHole) {
    patch(endHole, pos());
    w.push_back(CodeBlockClose);
    w.push_back(0);
  }
  // while (cond) { body; EP }
  void loop(const Code& cond, const Code& body) {
    *this << Code{CodeWhile};
    int32_t b = hole();
    *this << cond + End();
    patch(b, pos());
    int32_t e = open();
    *this << body << Code{CodeEndLoop} + End();
    close(e);
  }
  Code code() const {
    Code c;
    c.w = w;
    return c;
  }
};

inline float realOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Module file bytes: u16 N, the code words, the message table of the texts.
inline std::vector<uint8_t> moduleFile(const std::vector<uint16_t>& code, const std::vector<std::string>& texts = {}) {
  std::vector<uint8_t> f;
  auto put16 = [&](uint16_t w) {
    f.push_back(uint8_t(w));
    f.push_back(uint8_t(w >> 8));
  };
  put16(uint16_t(code.size()));
  for (uint16_t w : code) put16(w);
  put16(uint16_t(texts.size()));
  std::vector<uint8_t> body;
  for (size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) put16(uint16_t(body.size() / 2));
    body.insert(body.end(), texts[k].begin(), texts[k].end());
    body.push_back(0);
    if (body.size() & 1) body.push_back(0);
  }
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
inline std::vector<uint8_t> moduleFile(const Code& code, const std::vector<std::string>& texts = {}) {
  return moduleFile(code.w, texts);
}

// Project file bytes: the counts, the initial module's name and one entry per module.
inline std::vector<uint8_t> projectFile(int32_t globals, int32_t locals, const std::string& initial,
                                        const std::vector<std::string>& modules) {
  std::vector<uint8_t> p;
  auto put32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) p.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  };
  auto putName = [&](const std::string& n) {
    for (size_t k = 0; k < kModuleNameSize; ++k) p.push_back(k < n.size() ? uint8_t(n[k]) : 0);
  };
  put32(0);
  put32(globals);
  put32(locals);
  put32(int32_t(modules.size()));
  putName(initial);
  for (const std::string& m : modules) {
    putName(m);
    put32(0x12345678);  // whatever the file holds here is cleared at load
  }
  return p;
}
