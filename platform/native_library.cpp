/*
 * Loads shared libraries with dlopen, looks up symbols with dlsym and calls a found address as a C
 * function of 63 pointer-sized arguments. Handles and addresses travel as uintptr_t, with 0 for
 * failure.
 */
#include "platform/native_library.h"

#include <dlfcn.h>

uintptr_t nativeLoad(const char* path) {
  if (!path || !*path) return 0;
  // RTLD_NOW binds every symbol at load, so an unresolved one fails here rather than at a later
  // call. RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded after it.
  return reinterpret_cast<uintptr_t>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

// A 0 handle gives false without calling dlclose.
bool nativeFree(uintptr_t handle) { return handle && dlclose(reinterpret_cast<void*>(handle)) == 0; }

uintptr_t nativeSymbol(uintptr_t handle, const char* name) {
  if (!handle || !name || !*name) return 0;
  return reinterpret_cast<uintptr_t>(dlsym(reinterpret_cast<void*>(handle), name));
}

intptr_t nativeCall(uintptr_t address, const int32_t* args, int count) {
  // The caller removes the arguments, so a function of fewer parameters may be passed all 63:
  // it reads the first ones and the rest go unread.
  intptr_t a[kNativeMaxArgs] = {};
  // Each int32_t widens to intptr_t with its sign, so -1 arrives with all bits set. Slots past
  // count stay 0, and a count above 63 is cut to 63.
  for (int i = 0; i < count && i < kNativeMaxArgs; ++i) a[i] = args[i];
  using Fn = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
  Fn f = reinterpret_cast<Fn>(address);
  return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15],
           a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28], a[29], a[30],
           a[31], a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39], a[40], a[41], a[42], a[43], a[44], a[45],
           a[46], a[47], a[48], a[49], a[50], a[51], a[52], a[53], a[54], a[55], a[56], a[57], a[58], a[59], a[60],
           a[61], a[62]);
}
