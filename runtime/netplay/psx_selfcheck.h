// psx_selfcheck.h — the determinism self-check: in an ordinary offline run, proof that loading a
// machine-state snapshot and running the same frames with the same pads gives bit-identical states,
// the property rollback netplay rests on.
//
// Every few hundred frames a window opens: at a safe point of the interrupt check a snapshot is
// taken, then `span` frames are recorded (the pads the frame loop wrote and per-frame digests of the
// machine by part). The snapshot is then reloaded and the window resimulated with the recorded pads:
// optional warm-up passes first, then pass 1 (compared with the recording: restore drift), pass 2
// (with pass 1: cold) and pass 3 (with pass 2: warm). The window passes when pass 3 matches pass 2 on
// every frame. Every result is a "vessik: selfcheck" line on standard error.
//
// Off unless PSX_RB_SELFCHECK asks for it (the settings and the pad masher are selfcheck_masher.h);
// it needs the HLE scheduler, whose resume by long jump ends every load, and it stands down for good
// once a netplay session is active. Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/psx_selfcheck_phase.h"  // the phase predicates and the safe-point poll

extern "C" {

// Reads the settings and arms the self-check (once, after the machine is built). `cpu` is the
// frame loop's context, used for the loads made after a frame was presented.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
// What the front end does after a snapshot load (re-stage the picture); installed by start-up.
void psx_selfcheck_bind_loaded_hook(void (*on_loaded)(void));

// The pad the frame loop has just written to port 0..7 (kept while a window opens and records).
void psx_selfcheck_note_pad(int port, uint16_t buttons, const uint8_t axes[4], uint8_t mode);
// 1 with the masher's word for the first pad this frame, else 0 (word untouched).
int psx_selfcheck_mash_override(uint16_t* word);

// The end of every host frame; a non-zero `no_open` keeps a new window from opening.
void psx_selfcheck_finish_frame(int no_open);
// After the frame was presented: performs a load the frame end asked for.
void psx_selfcheck_flush_load(void);
// Tests: the off state before a new init.
void psx_selfcheck_reset_for_tests(void);

}  // extern "C"
