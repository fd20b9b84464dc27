// device_trace.h — the device-event trace: every interrupt request a device raises, with its line
// and a detail word, in a ring of 1 M events. Fed by `psx_irq_raise` and the VBlank event while armed.
#pragma once

#include <cstdint>

extern "C" {

struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;  // the interrupt line
    uint32_t detail;
};
inline constexpr uint32_t kDeviceTraceRing = 1u << 20;

void device_trace_arm(int on);
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_note(uint32_t source, uint32_t detail);
uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t n);
const char* device_source_str(uint32_t source);

}  // extern "C"
