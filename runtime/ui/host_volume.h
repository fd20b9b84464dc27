// host_volume.h — the host output volume in percent (0-100), which the audio pump applies to what
// it delivers to the device. Part of the on-screen display module (osd.cpp): an adjustment shows
// the volume bar for two seconds. Main thread.
#pragma once

extern "C" {

int host_volume_get(void);
void host_volume_set(int percent);   // clamped to 0..100; shows nothing
int host_volume_adjust(int delta);   // clamped to 0..100, shows the bar; the new volume

}  // extern "C"
