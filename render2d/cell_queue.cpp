#include "render2d/cell_queue.h"

// The queue's pages are not part of this build yet; there is nothing to empty.
void initCellQueue() {}
