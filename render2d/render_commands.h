// Built-in bodies of the cell group, drawCell and the work-page group. Each reads its own
// arguments (commands/args.h) and returns 0, or -1 when the command fails.
#pragma once

struct ScriptObject;

int cellCtrlCmd(ScriptObject* vm);       // 0x43F0
int cellRefCmd(ScriptObject* vm);        // 0x43F1
int getCellInfoCmd(ScriptObject* vm);    // 0x43F3
int cellFadeColorCmd(ScriptObject* vm);  // 0x43F4
int cellEffectCmd(ScriptObject* vm);     // 0x43F9
int cellFromPageCmd(ScriptObject* vm);   // 0x43FB
int cellFreeCmd(ScriptObject* vm);       // 0x43FD
int cellLoadCmd(ScriptObject* vm);       // 0x43FF
int drawCellCmd(ScriptObject* vm);       // 0x45F9

int opWorkPageCmd(ScriptObject* vm);     // 0x57F9
int showWorkRectCmd(ScriptObject* vm);   // 0x57FA
int zoomWorkCmd(ScriptObject* vm);       // 0x57FB
int copyPageCmd(ScriptObject* vm);       // 0x57FC
int setWorkPagesCmd(ScriptObject* vm);   // 0x57FD
int fillWorkPageCmd(ScriptObject* vm);   // 0x57FE
int showWorkPageCmd(ScriptObject* vm);   // 0x57FF
