// bios_hle.h — host emulation of BIOS services, through the dispatcher's BIOS HLE hook slot.
//
//   - Call HLE: six event functions behind the B-vector (DeliverEvent 0x07, OpenEvent 0x08,
//     CloseEvent 0x09, TestEvent 0x0B, EnableEvent 0x0C, DisableEvent 0x0D) are carried out on the
//     kernel's event control blocks in guest RAM with fixed cycle costs. Only for BIOS images with an
//     HLE return trampoline (the built-in image has none).
//   - Boot skip: the BIOS shell's entry returns at once, once, before the game starts.
// Every A-, B- and C-vector call that reaches the hook is recorded in a ring for the debug server.
//
// Callers: the dispatcher (hook), start-up and BIOS activation (configure), the frame present and the
// debug server (state, ring). Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// Kernel event control blocks: table address at 0xA0000120, size in bytes at 0xA0000124.
enum : uint32_t {
    PSX_EVCB_TABLE_PTR = 0xA0000120,
    PSX_EVCB_TABLE_SIZE = 0xA0000124,
    PSX_EVCB_SIZE = 28,
    PSX_EVCB_MAX = 4096,
    PSX_EVCB_CLASS = 0,
    PSX_EVCB_STATUS = 4,
    PSX_EVCB_SPEC = 8,
    PSX_EVCB_MODE = 12,
    PSX_EVCB_HANDLER = 16,
    PSX_EVENT_FREE = 0,
    PSX_EVENT_DISABLED = 0x1000,
    PSX_EVENT_ENABLED = 0x2000,
    PSX_EVENT_READY = 0x4000,
    PSX_EVENT_MODE_CALL = 0x1000,
    PSX_EVENT_MODE_MARK = 0x2000,
    PSX_EVENT_HANDLE = 0xF1000000,
};

// One record of the HLE ring.
struct PsxHleRingEntry {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;    // 0xA0, 0xB0, 0xC0 or the shell entry
    uint32_t function;  // t1
    uint32_t a[4];
    uint32_t ra;
    uint32_t result;    // v0 given back, 0 when not handled
    uint32_t repeat;
    uint32_t tcb;       // current thread control block
    uint8_t handled;    // 0 no, 1 yes, 2 shell skipped
    uint8_t in_exception;
};

enum : uint32_t { PSX_HLE_RING_SIZE = 16384 };

int bios_hle_dispatch(CPUState* ctx, uint32_t phys);
void psx_bios_hle_configure(int call_hle, int boot_skip);

int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
int psx_bios_hle_dispatch_quiet(uint32_t pc);

uint64_t psx_hle_ring_seq(void);
// The entry of seq; null when seq is not yet written or more than PSX_HLE_RING_SIZE entries old.
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);
// Commits the ring's memory (see runtime/platform/memory.h).
void psx_hle_ring_commit(void);

void hle_record(uint32_t vector, uint32_t function, CPUState* ctx, uint32_t result, uint8_t handled);
// Writes status into the EvCB of the handle in a0 when that EvCB is open (status nonzero).
void hle_set_event_status(CPUState* ctx, uint32_t table, uint32_t status);

}  // extern "C"
