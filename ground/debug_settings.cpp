/*
 * Fills the four debug switches in debugSettings from the "debug" section of the game's ini file,
 * turning each key's string into its leading decimal number.
 */
#include "ground/debug_settings.h"

#include <string>

#include "ground/process_state.h"
#include "platform/settings.h"

DebugSettings debugSettings{};

int32_t leadingDecimal(const char* text) {
  uint32_t value = 0;
  // A missing key reads as "" and gives 0; "12ab" gives 12 and "-3" gives 0. Long digit runs wrap
  // in unsigned arithmetic.
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + uint32_t(*p - '0');
  return int32_t(value);
}

void loadDebugIni() {
  // "./" + the game's name as the file system spells it + ".ini", as a host path.
  std::string path = std::string("./") + hostGameName + ".ini";
  struct Key {
    const char* name;
    int32_t* field;
  };
  const Key keys[4] = {{"fps", &debugSettings.fps},
                       {"page", &debugSettings.page},
                       {"pause", &debugSettings.pause},
                       {"snap", &debugSettings.snap}};
  for (const Key& k : keys) {
    char value[32];
    settingsReadString(path.c_str(), "debug", k.name, "", value, sizeof value);
    *k.field = leadingDecimal(value);
  }
}
