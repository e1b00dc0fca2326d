#include "text/text_renderer.h"

// Fonts are not part of this build yet: the renderer holds nothing and cannot fail.
int initTextRenderer() { return 0; }
void clearTextRenderer() {}
void freeTextFont() {}
void freeUserFonts() {}

int initTextRun(WindowId) { return initTextRenderer(); }

void freeTextRun(WindowId) {
  freeTextFont();
  freeUserFonts();
}
