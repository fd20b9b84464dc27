// mod_widescreen.h — the widescreen settings of the mod interface that mods and game modules call:
// each forwards its arguments unchanged to the widescreen engine and answers its result.
#pragma once

extern "C" {

// Adaptive backdrop preloading on (non-zero) or off: the engine's backdrop bounds widen by the
// widescreen margin. The new backdrop margin mode (-2 on, 0 off).
int psx_mod_set_adaptive_backdrop_preload(int on);

}  // extern "C"
