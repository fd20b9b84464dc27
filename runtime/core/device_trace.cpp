// device_trace.cpp — the device-event trace (device_trace.h).
#include "runtime/core/device_trace.h"

#include <cstring>

#include "runtime/core/parity_trace.h"

namespace {

int s_armed = 0;
// Counts the events since the last reset and is also the next event's sequence number.
uint64_t s_seq = 0;
DeviceTraceRecord s_ring[kDeviceTraceRing];

}  // namespace

extern "C" {

void device_trace_arm(int on) { s_armed = on != 0; }
// Leaves the armed switch as it is, so a running trace goes on from sequence 0.
void device_trace_reset(void) {
    s_seq = 0;
    std::memset(s_ring, 0, sizeof s_ring);
}
int device_trace_is_armed(void) { return s_armed; }
uint64_t device_trace_total(void) { return s_seq; }

void device_trace_note(uint32_t source, uint32_t detail) {
    if (!s_armed) return;
    const uint64_t n = s_seq++;
    // The ring size is a power of two, so the mask picks the slot: event 1048577 lands in slot 1
    // and replaces event 1.
    s_ring[n & (kDeviceTraceRing - 1)] = {n, parity_host_cycle(), parity_host_frame(), source, detail};
}

uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t n) {
    if (!out || n == 0) return 0;
    uint64_t count = n;
    if (count > s_seq) count = s_seq;
    if (count > kDeviceTraceRing) count = kDeviceTraceRing;
    // Copies the newest events, oldest first: with 10 recorded and 3 asked for, out receives 7, 8
    // and 9.
    for (uint64_t k = 0; k < count; ++k) out[k] = s_ring[(s_seq - count + k) & (kDeviceTraceRing - 1)];
    return uint32_t(count);
}

const char* device_source_str(uint32_t source) {
    static const char* const kNames[] = {"vblank", "gpu",   "cdrom", "dma",  "timer0", "timer1",
                                         "timer2", "sio0",  "sio1",  "spu",  "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

}  // extern "C"
