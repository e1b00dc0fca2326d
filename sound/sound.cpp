#include "sound/sound.h"

#include "ground/requests.h"

// Sound output is not part of this build yet: there is no device to make or release, and
// every sound request answers as "no sound".
intptr_t initSound(WindowId, intptr_t) { return -10; }  // no sound device can be made
// Every sound request answers as failed while there is no device.
intptr_t soundRequest(intptr_t) { return -1; }
void freeSound() {}

void freeSoundRun(WindowId window) { msgSend(window, MsgCommand, CmdSoundInit, -1); }
