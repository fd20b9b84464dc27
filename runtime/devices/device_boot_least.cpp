// device_boot_least.cpp — LEAST FORM of the SPU's session bring-up (see device_boot.h); the CD-ROM
// drive's is in cdrom.cpp.
#include "runtime/devices/device_boot.h"

extern "C" {

void spu_init(void) {}

}  // extern "C"
