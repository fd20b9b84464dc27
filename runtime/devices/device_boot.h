// device_boot.h — what start-up calls to bring the CD-ROM drive, MDEC, root counters and SPU up for
// a session, in that order of the start-up sequence (the memory cards: memcard.h).
//
// The MDEC, the root counters, the SPU and the CD-ROM drive are brought up by their own modules
// (mdec_init, timers_init, spu_init, and cdrom_init in cdrom.cpp).
#pragma once

#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"

extern "C" {

// Resets the CD-ROM controller; with a path, closes any mounted image and mounts this one (an empty
// drive when it cannot be opened). Null keeps the mounted image.
void cdrom_init(const char* disc_path);
// 1 when an image is mounted and the lid is closed.
int cdrom_has_disc(void);

}  // extern "C"
