#include "render2d/cells.h"
#include "vm/args.h"
#include "commands/data_commands.h"
#include "shell/main_window.h"
