// objGet and objSet: an object's drawing parameters, velocities, draw fields and words by
// their ASCII property keys ("X", "CELL", "+DX"...), on the current object or the caller.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "include/key.h"
#include "ground/log.h"
#include "script_object.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/object_table.h"
#include "vm/values.h"

namespace {

// FieldColours marks COL, which writes five consecutive int32 colour slots starting at col[0].
enum FieldType : uint8_t { FieldReal, FieldInt, FieldColours };

struct PropertyField {
  uint32_t key;
  FieldType type;
  // A byte offset into ScriptObject, turned into a typed pointer by fieldOf. The member's actual
  // type must match the field's FieldType.
  uint32_t offset;  // in ScriptObject
};

#define QM_FIELD(k, t, member) {chars(k), t, uint32_t(offsetof(ScriptObject, member))}
// The absolute keys. "COL" reads col0 and writes all five colours.
constexpr PropertyField kFields[] = {
    QM_FIELD("X", FieldReal, sprite.main.x),        QM_FIELD("Y", FieldReal, sprite.main.y),
    QM_FIELD("Z", FieldReal, sprite.main.z),        QM_FIELD("SX", FieldReal, sprite.main.sx),
    QM_FIELD("SY", FieldReal, sprite.main.sy),      QM_FIELD("OX", FieldReal, sprite.main.ox),
    QM_FIELD("OY", FieldReal, sprite.main.oy),      QM_FIELD("R", FieldReal, sprite.main.r),
    QM_FIELD("RX", FieldReal, sprite.main.rx),      QM_FIELD("RY", FieldReal, sprite.main.ry),
    QM_FIELD("OPT", FieldInt, sprite.main.opt),     QM_FIELD("COL0", FieldInt, sprite.main.col[0]),
    QM_FIELD("COL1", FieldInt, sprite.main.col[1]), QM_FIELD("COL2", FieldInt, sprite.main.col[2]),
    QM_FIELD("COL3", FieldInt, sprite.main.col[3]), QM_FIELD("COL4", FieldInt, sprite.main.col[4]),
    QM_FIELD("COL", FieldColours, sprite.main.col[0]), QM_FIELD("LV", FieldInt, sprite.main.lv),
    QM_FIELD("DX", FieldReal, velocity[0]),         QM_FIELD("DY", FieldReal, velocity[1]),
    QM_FIELD("DZ", FieldReal, velocity[2]),         QM_FIELD("DR", FieldReal, velocity[3]),
    QM_FIELD("DSX", FieldReal, velocity[4]),        QM_FIELD("DSY", FieldReal, velocity[5]),
    QM_FIELD("DDX", FieldReal, accel[0]),           QM_FIELD("DDY", FieldReal, accel[1]),
    QM_FIELD("DDZ", FieldReal, accel[2]),           QM_FIELD("DDR", FieldReal, accel[3]),
    QM_FIELD("DDSX", FieldReal, accel[4]),          QM_FIELD("DDSY", FieldReal, accel[5]),
    QM_FIELD("CELL", FieldInt, cellNo),             QM_FIELD("CACH", FieldInt, cacheCell),
    QM_FIELD("CGRP", FieldInt, cacheSubImage),      QM_FIELD("PAGE", FieldInt, queuePage),
    QM_FIELD("REP", FieldInt, wait),                QM_FIELD("ATTR", FieldInt, attribute),
    QM_FIELD("-ACT", FieldInt, keyFieldMask),
};

struct RelativeField {
  uint32_t key;
  // Either +1 or -1. objSet multiplies the argument by it and adds the product to the member.
  float sign;
  uint32_t offset;
};
#define QM_REL(k, s, member) {chars(k), s, uint32_t(offsetof(ScriptObject, member))}
// The relative keys of objSet. "+OX" and "+OY" add to rx and ry, as the engine has them.
constexpr RelativeField kRelativeFields[] = {
    QM_REL("+X", 1, sprite.main.x),    QM_REL("-X", -1, sprite.main.x),   QM_REL("+Y", 1, sprite.main.y),
    QM_REL("-Y", -1, sprite.main.y),   QM_REL("+Z", 1, sprite.main.z),    QM_REL("-Z", -1, sprite.main.z),
    QM_REL("+R", 1, sprite.main.r),    QM_REL("-R", -1, sprite.main.r),   QM_REL("+SX", 1, sprite.main.sx),
    QM_REL("-SX", -1, sprite.main.sx), QM_REL("+SY", 1, sprite.main.sy),  QM_REL("-SY", -1, sprite.main.sy),
    QM_REL("+DX", 1, velocity[0]),     QM_REL("-DX", -1, velocity[0]),    QM_REL("+DY", 1, velocity[1]),
    QM_REL("-DY", -1, velocity[1]),    QM_REL("+DZ", 1, velocity[2]),     QM_REL("-DZ", -1, velocity[2]),
    QM_REL("+DR", 1, velocity[3]),     QM_REL("-DR", -1, velocity[3]),    QM_REL("+DDX", 1, accel[0]),
    QM_REL("-DDX", -1, accel[0]),      QM_REL("+DDY", 1, accel[1]),       QM_REL("-DDY", -1, accel[1]),
    QM_REL("+DDZ", 1, accel[2]),       QM_REL("-DDZ", -1, accel[2]),      QM_REL("+DDR", 1, accel[3]),
    QM_REL("-DDR", -1, accel[3]),      QM_REL("-RX", -1, sprite.main.rx), QM_REL("-RY", -1, sprite.main.ry),
    QM_REL("+OX", 1, sprite.main.rx),  QM_REL("+OY", 1, sprite.main.ry),
};
#undef QM_FIELD
#undef QM_REL
// 37 absolute keys plus 32 relative ones. Adding or removing a table entry breaks the build until
// this count is changed.
static_assert(std::size(kFields) + std::size(kRelativeFields) == 69, "objSet accepts 69 keys");

const PropertyField* findField(uint32_t key) {
  // A linear search in which the first match wins. objSet tries this table before the relative
  // one.
  for (const PropertyField& f : kFields)
    if (f.key == key) return &f;
  return nullptr;
}

const RelativeField* findRelative(uint32_t key) {
  for (const RelativeField& f : kRelativeFields)
    if (f.key == key) return &f;
  return nullptr;
}

ScriptObject* target(ScriptObject* vm) {
  // If currentObject resolves to an object, that object is the target; otherwise the caller's own
  // machine is.
  ScriptObject* o = objectAt(vm->currentObject);
  return o ? o : vm;
}

template <typename T>
T* fieldOf(ScriptObject* o, uint32_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(o) + offset);
}

// "err:objset'ABCD'" with the key's characters (up to four, as the key spells them), then its
// number.
int badKey(ScriptObject* vm, const char* family, uint32_t key) {
  // The key's four bytes are copied in memory order. The fifth byte stays zero, so the text is
  // always terminated, and %.4s stops at the first zero byte.
  char spelled[5] = {};
  std::memcpy(spelled, &key, 4);
  char line[32];
  std::snprintf(line, sizeof line, "err:%s'%.4s'", family, spelled);
  logText(line, vm);
  // The key is also logged as a hex number, so a key that cannot be printed can still be
  // identified.
  logOut("code:%X", vm, intptr_t(key));
  return -1;
}

}  // namespace

int objSet(ScriptObject* vm) {
  // An empty argument list is refused, not treated as doing nothing.
  if (argListEmpty(vm)) return fail(vm, "err:objSet:nop", 0);
  // The target is chosen once, and every key/value pair in the call applies to it.
  ScriptObject* o = target(vm);
  // Pairs are applied one at a time. If a later pair fails, -1 is returned, but the earlier pairs
  // have already been written.
  do {
    int32_t key;
    if (argInt(vm, &key) != 0) return -1;
    const PropertyField* f = findField(uint32_t(key));
    // The relative table is searched only when the key is not an absolute one.
    const RelativeField* rel = f ? nullptr : findRelative(uint32_t(key));
    if (!f && !rel) return badKey(vm, "objset", uint32_t(key));
    if (!argFollows(vm)) return fail(vm, "err:objSet:nop", key);  // a key without its value
    if (rel) {
      float x;
      // For example, "-X", 5 adds -1 × 5 to sprite.main.x.
      if (argReal(vm, &x) != 0) return -1;
      *fieldOf<float>(o, rel->offset) += rel->sign * x;
    } else if (f->type == FieldReal) {
      float x;
      if (argReal(vm, &x) != 0) return -1;
      *fieldOf<float>(o, f->offset) = x;
    } else {
      int32_t n;
      if (argInt(vm, &n) != 0) return -1;
      int32_t* p = fieldOf<int32_t>(o, f->offset);
      // For example, "COL", 7 writes 7 into col[0] through col[4]. Any other int field writes a
      // single slot.
      const int count = f->type == FieldColours ? 5 : 1;
      for (int k = 0; k < count; ++k) p[k] = n;
    }
  } while (argFollows(vm));
  endR(vm);
  setNoResult(vm);
  return 0;
}

int objGet(ScriptObject* vm) {
  if (argListEmpty(vm)) return fail(vm, "err:objGet:nop", 0);
  ScriptObject* o = target(vm);
  do {
    int32_t key;
    if (argInt(vm, &key) != 0) return -1;
    const PropertyField* f = findField(uint32_t(key));
    // Only absolute keys are readable, so relative keys such as "+X" are logged as bad keys here.
    if (!f) return badKey(vm, "objget", uint32_t(key));
    if (!argFollows(vm)) return fail(vm, "err:objGet:nop", key);  // a key without its variable
    int32_t ref;
    // The next argument is a variable reference that receives the property's value.
    if (argInt(vm, &ref) != 0) return -1;
    // Real fields are stored as reals. Int fields and COL are stored as ints, and COL gives
    // col[0].
    const int r = f->type == FieldReal ? setRefReal(vm, ref, *fieldOf<float>(o, f->offset))
                                       : setRefInt(vm, ref, *fieldOf<int32_t>(o, f->offset));
    if (r != 0) return -1;
  } while (argFollows(vm));
  endR(vm);
  setNoResult(vm);
  return 0;
}
