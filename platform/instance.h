// The single-instance lookup: finding a top-level window of a class in this process or in
// another process of the same user, and raising it.
#pragma once

#include "platform/window.h"

// Finds a top-level window of the class: one of this process, or one owned by another process
// of the same user (the first process to create a top-level window of a class owns its name).
// A window of another process gets an id of its own here; windowBringToFront on it asks that
// process to raise and restore its window. 0 when none exists.
WindowId windowFind(const char* className);
bool windowIsRemote(WindowId window);
