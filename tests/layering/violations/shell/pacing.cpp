#include "vm/args.h"
