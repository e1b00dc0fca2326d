#include "shell/main_window.h"
#include "vm/args.h"
#include "commands/data_commands.h"
#include <pthread.h>
