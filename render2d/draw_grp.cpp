#include "render2d/draw_grp.h"

int drawGrp(uint8_t*, int32_t, int32_t, int32_t, DrawOption, BlendColor) { return 0; }
