// device_boot_least.cpp — LEAST FORM of the devices' session bring-up (see device_boot.h).
#include "runtime/devices/device_boot.h"

#include <cstdio>

namespace {
bool s_has_disc;
}

extern "C" {

void cdrom_init(const char* disc_path) {
    s_has_disc = false;
    if (!disc_path || !*disc_path) return;
    if (std::FILE* f = std::fopen(disc_path, "rb")) {
        s_has_disc = true;
        std::fclose(f);
    }
}

int cdrom_has_disc(void) { return s_has_disc ? 1 : 0; }

}  // extern "C"
