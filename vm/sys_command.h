// The sys statement: "SY" selector-expr, arguments. pc just past "SY"; the statement's result.
#pragma once
#include <cstdint>

struct ScriptObject;

int sysCommand(ScriptObject* vm);

// Sub-command keys.
enum : uint32_t {
  kSysRead = 0x0010F46F,
  kSysLoad = 0x0010F5F9,
  kSysSave = 0x00127110,
  kSysWrite = 0x02DFE87C,
  kSysEndTimerPeriod = 0x048D788A,
  kSysBeginTimerPeriod = 0x048DDB30,
  kSysRequestRestart = 0x051B6EEF,
  kSysInitDx9 = 0x48CA57CE,
  kSysReleaseDefaultTextures = 0x48CA692F,
  kSysIniDB = 0x5E2717CE,
  kSysFreeDB = 0x5E27292F,
  kSysSetOptionBits = 0x66716D30,
  kSysStartThread = 0x69F7B929,
  kSysIniCD = 0x6A3507CE,
  kSysFreeCD = 0x6A35192F,
  kSysIniDD = 0x6A5C17CE,
  kSysFreeDD = 0x6A5C292F,
  kSysIsNotZoomed = 0x6C226860,
  kSysGtdate = 0x72F42B7C,
  kSysIsActive = 0x734A7CCE,
  kSysCpuClock = 0x965D0918,
  kSysGetTime = 0xA22D6B24,
  kSysFileTimeAccess = 0xA3C88D24,
  kSysFileTimeCreation = 0xA3CA8124,
  kSysFileTimeWrite = 0xA3DC1524,
  kSysCommandLine = 0xA83FB860,
  kSysIsIconic = 0xA9216E96,
  kSysGetStatusWords = 0xB13885F9,
  kSysPutStatusWords = 0xB1468A48,
  kSysFullScreen = 0xC3901BA3,
  kSysIniDS = 0xC5E997CE,
  kSysFreeDS = 0xC5E9A92F,
  kSysGetFps = 0xC7D02F24,
  kSysChooseFont = 0xCD9C5D30,
  kSysUserFont = 0xCD9C84E2,
  kSysWindowed = 0xE0110654,
  kSysLabelAddress = 0xE48278DD,
  kSysLoadUserMem = 0xE4A495F9,
  kSysSaveUserMem = 0xE4A61110,
  kSysIniMixer = 0xE5CDA7CE,
  kSysFreeMixer = 0xE5CDB92F,
};

// Item keys of the read and write sub-commands.
enum : uint32_t {
  kItemSeek = 0x0017E370,
  kItemNumber = 0xC003EDEB,
  kItemString = 0x7E46F308,
  kItemCell = 0x00190920,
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
