// netplay_snap.cpp — the snapshot ring adapter (see netplay_snap.h).
#include "runtime/netplay/netplay_snap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/state/crc32.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"
#include "vessik_byte_order.h"

namespace {

// Saves the whole machine into a ring slot for a tick, then peeks at that stored blob to measure
// it and, when enabled, audit it; loading peeks at the same blob and restores from it. Telemetry
// totals run for the life of the process, and a capture that fails on the way adds nothing to
// them. The audit finds the sections by walking their length fields, so it needs no knowledge of
// the image header's size.
struct Telemetry {
    uint32_t count;
    double bytes, ms, dirty_rows;
    uint32_t incremental;
};
Telemetry s_tele;

// A machine-state section head: i32 tag, u32 flags, u64 payload length.
constexpr size_t kSectionHead = 16;
// Inclusive limit: a 4,096-byte section is still written out, as 8,192 hex digits.
constexpr uint64_t kAuditFullBytes = 4096;
constexpr uint32_t kAuditSkipTag = 16;  // the instruction cache: never written out in full

// Sections counted from `start` when they chain exactly to the end of the blob, else 0.
size_t chained_sections(const uint8_t* blob, size_t size, size_t start) {
    // With `start` at or past the end the loop never runs and the count is 0, the same answer as a
    // broken chain.
    size_t at = start, count = 0;
    while (at < size) {
        if (size - at < kSectionHead) return 0;
        const uint64_t length = vessik_le64(blob + at + 8);
        // Compared by subtraction, because adding a huge length to `at` could wrap. With 40 bytes
        // and `at` 0, a length of 24 ends the chain exactly, while 25 breaks it.
        if (length > size - at - kSectionHead) return 0;
        at += kSectionHead + size_t(length);
        ++count;
    }
    return count;
}

FILE* audit_file() {
    static bool opened = false;
    static FILE* file = nullptr;
    if (opened) return file;
    // Set before the directory is looked up, so a missing variable or a failed open is final and
    // is not tried again for each snapshot.
    opened = true;
    const char* dir = vessik_env_record().netplay.rb_snap_audit.value_or(nullptr);
    if (!dir) return nullptr;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/snap-audit-p%d.txt", dir, psx_netplay_local_slot());
    file = std::fopen(path, "w");
    if (!file) std::fprintf(stderr, "vessik: rb snap audit: cannot write %s\n", path);
    return file;
}

}  // namespace

extern "C" {

int netplay_snap_ring_save(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (!psx_capture_ring_save(ring, tick, cpu, bios_word, entry_word)) return 0;
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(ring, tick, &size);
    if (!blob) return 0;
    // Every buffer the ring will fill made ready at the first capture (and again should images
    // grow): a resimulation's run of captures then never waits on fresh pages.
    hvbe_snap_ring_reserve(ring, size);
    // Read before the audit call, so the time covers the capture, the peek and the reserve but no
    // audit writing.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const uint32_t dirty = boot_state_last_vram_dirty_rows();
    const int incr = boot_state_last_vram_incremental() ? 1 : 0;
    Telemetry& t = s_tele;
    ++t.count;
    t.bytes += double(size);
    t.ms += ms;
    t.dirty_rows += dirty;
    t.incremental += uint32_t(incr);
    if (t.count % 64 == 0) {
        std::fprintf(stderr,
                     "vessik: rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
                     "(avg_dirty=%.1f incr%%=%.0f)\n",
                     t.count, ms, t.ms / t.count, size, t.bytes / t.count, dirty, incr, t.dirty_rows / t.count,
                     100.0 * t.incremental / t.count);
        std::fflush(stderr);
    }
    netplay_snap_audit_note(tick, blob, size);
    return 1;
}

int netplay_snap_audit_write(FILE* f, uint32_t tick, int resimulating, const void* blob_in, size_t size) {
    const uint8_t* blob = static_cast<const uint8_t*>(blob_in);
    if (!f || !blob) return 0;
    size_t start = 0;
    bool found = false;
    // Tries offsets 0, 4, ... 252 and takes the first from which more than five sections reach the
    // blob's end exactly.
    for (start = 0; start <= 252 && start < size; start += 4)
        if (chained_sections(blob, size, start) > 5) {
            found = true;
            break;
        }
    // Nothing has been printed yet, so a skipped blob leaves no partial line.
    if (!found) return 0;
    std::fprintf(f, "%c %u", resimulating ? 'R' : 'L', unsigned(tick));
    // No bounds are checked again here: chained_sections already proved each head and payload from
    // `start` fits.
    for (size_t at = start; at < size;) {
        const uint32_t tag = vessik_le32(blob + at);
        const uint64_t length = vessik_le64(blob + at + 8);
        const uint8_t* payload = blob + at + kSectionHead;
        // Tags print in hex, so tag 16 appears as "10". The checksum covers the payload alone, not
        // the section's flags.
        std::fprintf(f, " %x:%08lx", unsigned(tag), static_cast<unsigned long>(crc32_compute(payload, length)));
        if (tag != kAuditSkipTag && length <= kAuditFullBytes) {
            std::fputc('=', f);
            for (uint64_t i = 0; i < length; ++i) std::fprintf(f, "%02x", payload[i]);
        }
        at += kSectionHead + size_t(length);
    }
    std::fputc('\n', f);
    std::fflush(f);
    return 1;
}

void netplay_snap_audit_note(uint32_t tick, const void* blob, size_t size) {
    if (FILE* f = audit_file()) netplay_snap_audit_write(f, tick, psx_netplay_is_resimulating(), blob, size);
}

int netplay_snap_ring_load(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(ring, tick, &size);
    if (!blob) return 0;
    return machine_save_restore_image(blob, size, bios_word, entry_word, cpu, nullptr, 1);
}

uint32_t netplay_snap_count(void) { return s_tele.count; }

}  // extern "C"
