// text_xlate.h — in-game text translation as the GPU reaches it.
//
// The GPU tells it of every completed CPU-to-VRAM rectangle, so that an active translation can patch
// the glyphs the game just uploaded. Emulation thread only.
//
// The implementation behind this header is, for now, the least form (text_xlate_least.cpp): no
// translation table is ever loaded, so uploads are left as they are.
#pragma once

extern "C" {

void text_xlate_vram_upload(int x, int y, int w, int h);

}  // extern "C"
