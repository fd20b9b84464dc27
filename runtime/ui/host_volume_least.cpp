// host_volume_least.cpp — LEAST FORM of the host volume (see host_volume.h): the value only; the
// OSD's volume bar is not shown.
#include "runtime/ui/host_volume.h"

namespace {
int s_volume = 100;
int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
}  // namespace

extern "C" {
int host_volume_get(void) { return s_volume; }
void host_volume_set(int percent) { s_volume = clamp_percent(percent); }
void host_volume_adjust(int delta) { s_volume = clamp_percent(s_volume + delta); }
}
