#include "vm/args.h"
#include "vm/values.h"
#include "data_commands.h"
