// The sys sub-command that asks the engine thread for a new engine run.
#include "d3d/device.h"
#include "pcode.h"
#include "script_object.h"
#include "vm/sys_command.h"

int sysRequestRestart(ScriptObject* vm) {
  (void)vm;
  // Default-pool textures go with the 3D device, which the window thread releases now; the
  // engine thread reads the request when the initial script has ended.
  requestDeviceFree();
  if (objectTable) objectTable->flags |= kRestartRequest;
  return ResultExit;
}
