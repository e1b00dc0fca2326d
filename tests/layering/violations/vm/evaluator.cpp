#include "vm/args.h"
#include "commands/data_commands.h"
#include "render2d/cells.h"
