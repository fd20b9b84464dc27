// diagnostics.h — the runtime's diagnostic rings and watches that the execution core feeds.
//
// Event ring (event_ring.h), device trace (device_trace.h), parity trace (parity_trace.h) and the
// memory-card data-write watch; the function trace's
// game-start marker is fntrace.h. The debug server and the crash trace read them; the execution core, devices,
// frame loop and overlay capture ask the marker.
#pragma once

#include <cstdint>

#include "runtime/debug/device_trace.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"

struct CPUState;

extern "C" {

extern int g_card_data_write_armed;
// 1 while the post-load probe runs: the device service then counts its calls.
extern int g_plp_cycle_diag;

// GPU timeline: {cycle, host frame, a, b, kind}. Kinds: 1 VBlank (a = the new odd-line flag), 2
// display start (a = x, b = y), 3 drawing-area top-left (a = left, b = top), 9 fill (a = position
// word & 0x01FF03F0, b = rounded width | (size word & 0x01FF0000)).
void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
void card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width);
// The memory-card data watch: armed with a byte the guest read from a card sector (with the card
// state, data index and port), it reports the guest's next store of that byte.
void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t port);
// A completed memory-card sector read, for the read summary.
void card_read_summary_record(uint32_t port, uint8_t command, uint16_t sector, uint8_t checksum,
                              uint32_t data_index, const uint8_t data[128]);

// Host timing spans: `host_span_begin` reads the host clock (microseconds); `host_span_end` records
// a span of `kind` that lasted at least 50 microseconds with its argument (kind 16: a disc sector
// read, argument the LBA).
uint64_t host_span_begin(void);
void host_span_end(int kind, uint64_t begin, int argument);

}  // extern "C"
