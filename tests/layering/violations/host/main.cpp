#include <dlfcn.h>
#include "shell/main_window.h"
#include "../tests/helper.h"
