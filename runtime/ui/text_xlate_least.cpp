// text_xlate_least.cpp — LEAST FORM of in-game text translation (see text_xlate.h): no translation
// is active, uploads stay untouched.
#include "runtime/ui/text_xlate.h"

extern "C" void text_xlate_vram_upload(int, int, int, int) {}
