// host_volume.h — the host output volume in percent (0-100), which the audio pump applies to what
// it delivers to the device.
//
// LEAST FORM (host_volume_least.cpp): the value is kept and clamped; the volume bar of the
// on-screen display comes with the OSD module.
#pragma once

extern "C" {

int host_volume_get(void);
void host_volume_set(int percent);  // clamped to 0..100
void host_volume_adjust(int delta);  // clamped to 0..100

}  // extern "C"
