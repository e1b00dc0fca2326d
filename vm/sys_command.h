// The sys statement: "SY" selector-expr, arguments. pc just past "SY"; the statement's result.
#pragma once

struct ScriptObject;

int sysCommand(ScriptObject* vm);
