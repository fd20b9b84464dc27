// cdrom_roster.h — the disc roster of multi-disc games as start-up hands it to the CD-ROM drive.
//
// LEAST FORM (cdrom_roster_least.cpp) until the drive's lid and roster are written: the roster and
// the disc scope tokens are kept, and the lid never opens, so no other disc is ever mounted. The
// drive's own module replaces both files. Emulation thread.
#pragma once

#include <cstdint>

extern "C" {

// Up to 8 image paths in disc order (null or over-long entries skipped); `selected` is 1-based.
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int disc);  // null outside 1..count
int cdrom_disc_selected(void);                 // 0 when none is known
void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count);

}  // extern "C"
