#include "platform/window.h"
#include "script_object.h"
#include <sys/stat.h>
#include <cstring>
