// host_fp_environment.h — the floating-point environment a qualified netplay host runs in.
//
// Canonical means: the C rounding mode is round-to-nearest and MXCSR, its six sticky exception
// flags left aside, is 0x1F80 (all exceptions masked, round to nearest, no DAZ, no FTZ). `main`
// sets it early; start-up reads the contract code when it installs the host profile. Each routine
// acts on the calling thread's environment only.
#pragma once

extern "C" {

// 1 when the environment is canonical.
int psx_host_fp_environment_is_default(void);
// Loads the default environment and the canonical MXCSR (keeping the sticky flags); 1 when the
// environment is canonical afterwards.
int psx_host_fp_environment_set_default(void);
// 2 (canonical SSE environment) or 0 (not canonical).
int psx_host_fp_environment_contract(void);

}  // extern "C"
