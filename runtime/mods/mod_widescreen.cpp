// mod_widescreen.cpp — the widescreen settings of the mod interface (see mod_widescreen.h).
#include "runtime/mods/mod_widescreen.h"

#include "runtime/gpu/widescreen/ws_backdrop.h"

extern "C" {

int psx_mod_set_adaptive_backdrop_preload(int on) { return gpu_ws_set_adaptive_backdrop_preload(on); }

}  // extern "C"
