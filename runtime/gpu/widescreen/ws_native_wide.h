// ws_native_wide.h — what the engine's site evaluators need of native-wide drawing: the NCLIP rescue
// site tables (a BLEZ on an NCLIP result that must not cull a zero-area widened triangle, and
// branches on the NCLIP sign evaluated with the precise sign) and the count of rescued decisions.
//
// LEAST FORM (ws_native_wide_least.cpp), until native-wide drawing is written: no NCLIP rescue site
// is installed, the frame is never presented natively at 4:3 (gpu_ws_present_native_43 answers 0),
// and the backdrop sites, preload and ring of widescreen.h and the debug block of ws_present.h are
// kept without acting on them.
#pragma once

#include <cstdint>

extern "C" {

// 1 when (pc, word) is a listed NCLIP zero site (*found 1), else 0.
int ws_nclip_zero_site(uint32_t pc, uint32_t word, int* found);
// 1 when (pc, word) is a listed NCLIP sign site; *previous: evaluate with the previous NCLIP sign.
int ws_nclip_sign_site(uint32_t pc, uint32_t word, int* previous);
extern uint64_t ws_nclip_rescues;

}  // extern "C"
