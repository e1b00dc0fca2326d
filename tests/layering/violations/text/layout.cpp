#include "render2d/cells.h"
