/*
 * Defines the process-wide state declared in the header, each starting zero, null or empty; the
 * static_assert ties mainArchiveName's size to kMainArchiveNameSize.
 */
#include "ground/process_state.h"

#include "ground/file_util.h"

const char* hostPath = nullptr;
const char* commandLine = nullptr;
uintptr_t libraryModule = 0;
char mainArchiveName[kHostNameSize] = {};
static_assert(kHostNameSize == kMainArchiveNameSize);
char mainClassName[kHostNameSize] = {};
char hostGameName[kHostGameNameSize] = {};
int32_t exitCode = 0;
char engineErrorText[kEngineErrorTextSize] = {};
WindowId engineDc = 0;
