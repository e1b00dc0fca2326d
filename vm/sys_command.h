// The sys statement: "SY" selector-expr, arguments. pc just past "SY"; the statement's result.
#pragma once
#include <cstdint>

#include "include/key.h"

struct ScriptObject;

int sysCommand(ScriptObject* vm);

// Sub-command keys.
enum : uint32_t {
  SysKeyRead = key("READ"),
  SysKeyLoad = key("LOAD"),
  SysKeySave = key("SAVE"),
  SysKeyWrite = key("WRITE"),
  SysKeyEndtp = key("ENDTP"),  // endTimerPeriod
  SysKeySettp = key("SETTP"),  // beginTimerPeriod
  SysKeyReset = key("RESET"),  // requestRestart
  SysKeyIniX9 = key("INI/X9"),  // initDx9
  SysKeyRelX9 = key("REL/X9"),  // releaseDefaultTextures
  SysKeyIniDb = key("INI/DB"),
  SysKeyRelDb = key("REL/DB"),
  SysKeySetarc = key("SETARC"),  // setOptionBits
  SysKeyThread = key("THREAD"),  // sysStartThread
  SysKeyIniCd = key("INI/CD"),
  SysKeyRelCd = key("REL/CD"),
  SysKeyIniDd = key("INI/DD"),
  SysKeyRelDd = key("REL/DD"),
  SysKeyScrmod = key("SCRMOD"),  // isNotZoomed
  SysKeyGtdate = key("GTDATE"),
  SysKeyActive = key("ACTIVE"),  // isActive
  SysKeyCpuclk = key("CPUCLK"),  // sysCpuClock
  SysKeyGettim = key("GETTIM"),  // time of day
  SysKeyGetatm = key("GETATM"),  // file access time
  SysKeyGetctm = key("GETCTM"),  // file creation time
  SysKeyGetutm = key("GETUTM"),  // file write time
  SysKeyCmdlin = key("CMDLIN"),  // the command line
  SysKeyIsicon = key("ISICON"),  // isIconic
  SysKeyLoadP = key("LOAD/P"),  // status words to the params
  SysKeyStorP = key("STOR/P"),  // params to the status words
  SysKeyFullS = key("FULL/S"),  // fullScreen
  SysKeyIniDs = key("INI/DS"),
  SysKeyRelDs = key("REL/DS"),
  SysKeyGetfps = key("GETFPS"),  // sysGetFps
  SysKeySelfnt = key("SELFNT"),  // chooseFont
  SysKeyUsrfnt = key("USRFNT"),  // user glyph fonts
  SysKeyWindow = key("WINDOW"),  // windowed
  SysKeyPcdidx = key("PCDIDX"),  // sysLabelAddress
  SysKeyLoadex = key("LOADEX"),  // loadUserMem
  SysKeySaveex = key("SAVEEX"),  // saveUserMem
  SysKeyIniMx = key("INI/MX"),
  SysKeyRelMx = key("REL/MX"),
};

// Item keys of the read and write sub-commands.
enum : uint32_t {
  ItemKeySeek = key("SEEK"),
  ItemKeyNumber = key("NUMBER"),
  ItemKeyString = key("STRING"),
  ItemKeyCell = key("CELL"),
};

// The engine's 64-byte status exchange area, copied to and from a machine's params words.
extern int32_t statusExchange[16];

// Releases the 3D device's default-pool textures and sets the restart request of the object
// table; the statement's result 'EX' ends the calling machine's run.
int sysRequestRestart(ScriptObject* vm);

// gftm's count of seconds for a local file time (100-nanosecond intervals since 1601-01-01),
// and the calendar fields of such a time.
struct CalendarTime {
  int32_t year, month, day, hour, minute, second;
};
CalendarTime calendarOf(uint64_t fileTime);
int32_t fileTimeSeconds(const CalendarTime& t);

// Main-window services the statement reaches, provided by the shell: the application's
// active flag and the switches between full screen and a window.
int32_t sysWindowActive();
void sysSetFullScreen();
void sysSetWindowed();
