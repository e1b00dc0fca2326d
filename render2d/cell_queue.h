// The per-frame draw queue that feeds the 3D frames.
#pragma once

// Empties the queue and resets its view and scroll origins.
void initCellQueue();
