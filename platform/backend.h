// Which backend serves the platform layer: "sdl" (real windows, input and boxes) or "headless"
// (everything in memory, driven by tests). The choice is made once, at the first call that
// needs it (QUILLMERE_BACKEND, else sdl when a display is available, else headless).
#pragma once

const char* platformBackend();
bool platformHeadless();
