#include "cells.h"
#include "ground/../shell/main_window.h"
#include "vm/values.h"
#include <emmintrin.h>
#include <ft2build.h>
#include "render2d/cell_commands.h"
