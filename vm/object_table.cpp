#include "script_object.h"

ObjectTable* objectTable = nullptr;
