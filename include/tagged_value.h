// The script value: 8 bytes {tag, aux, payload}. The tag is two ASCII characters, class
// first ('#' constant, '$' variable or reference, '@' local text or block, '~' owned
// temporary) then type ('i' int, 'f' float, 's' text, 'm' block, 'l' literal, '0' none).
#pragma once
#include <cstddef>
#include <cstdint>

struct TaggedValue {
  uint16_t tag;
  uint16_t aux;      // sub-tag of a memory block, 0 elsewhere
  uint32_t payload;  // integer, float bits, variable index, message index or arena address
};
static_assert(sizeof(TaggedValue) == 8);
static_assert(offsetof(TaggedValue, aux) == 2);
static_assert(offsetof(TaggedValue, payload) == 4);

constexpr uint16_t tagWord(char cls, char type) {
  return uint16_t(uint8_t(cls) | (uint16_t(uint8_t(type)) << 8));
}

enum : uint16_t {
  TagConstInt = tagWord('#', 'i'),      // 0x6923
  TagConstLiteral = tagWord('#', 'l'),  // 0x6C23
  TagConstFloat = tagWord('#', 'f'),    // 0x6623
  TagConstText = tagWord('#', 's'),     // 0x7323
  TagVarInt = tagWord('$', 'i'),        // 0x6924
  TagVarFloat = tagWord('$', 'f'),      // 0x6624
  TagVarText = tagWord('$', 's'),       // 0x7324
  TagVarBlock = tagWord('$', 'm'),      // 0x6D24
  TagLocalText = tagWord('@', 's'),     // 0x7340
  TagLocalBlock = tagWord('@', 'm'),    // 0x6D40
  TagLocalFloat = tagWord('@', 'f'),    // 0x6640, accepted as a float by some maths built-ins
  TagTempText = tagWord('~', 's'),      // 0x737E
  TagTempBlock = tagWord('~', 'm'),     // 0x6D7E
  TagTempNone = tagWord('~', '0'),      // 0x307E
  TagNone = 0,
};

// Sub-tags of memory blocks held in script variables.
enum : uint16_t {
  BlockPlain = 0,
  BlockScriptThread = 0x5468,
  BlockScriptLock = 0x4373,
  BlockFindData = 0x4666,
  BlockButtonSet = 0x4274,
  BlockMessageWindow = 0x4172,
};
