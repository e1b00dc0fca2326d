#include "tests/helper.h"
#include "no_such_header.h"
