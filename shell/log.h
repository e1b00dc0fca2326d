// The one log routine. Every error and trace line of the engine goes through logOut.
#pragma once
#include <cstdint>

struct ScriptObject;

// Composes the prefixed line from format (one printf-style argument, value) and routes it
// by funcDebugger. format may be null (no line). Program texts only: script text goes
// through logText, which never interprets '%'.
int logOut(const char* format, const ScriptObject* vm, intptr_t value);

// Logs a text that came from a script (or a file) literally.
int logText(const char* text, const ScriptObject* vm);
