#include "vm/values.h"
