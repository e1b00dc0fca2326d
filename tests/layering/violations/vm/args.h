#include "script_object.h"
