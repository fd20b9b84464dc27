// device_boot.h — what start-up calls to bring the CD-ROM drive, MDEC, root counters and SPU up for
// a session, in that order of the start-up sequence (the memory cards: memcard.h).
//
// The MDEC, the root counters and the SPU are brought up by their own modules (mdec_init,
// timers_init, spu_init). LEAST FORM for the CD-ROM drive until it is written: the reset does
// nothing beyond the I/O least form of cdrom.h; the drive "mounts" a disc by opening its image file
// (no sectors are read).
#pragma once

#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"

extern "C" {

// Mounts the image at `disc_path` (null or empty: an empty drive).
void cdrom_init(const char* disc_path);
int cdrom_has_disc(void);

}  // extern "C"
