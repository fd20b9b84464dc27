// kernel_bless.cpp — verdicts on whether native kernel functions may run: each kernel body is compared
// with the ROM bytes once and the verdict kept until a store into the body makes it stale.
#include "runtime/core/kernel_bless.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_active.h"
#include "runtime/core/kernel_patch_ranges.h"
#include "runtime/core/memory.h"

namespace {

// Sizes the verdict array and the store index. A table with more bodies switches blessing off
// altogether instead of covering part of it.
constexpr uint32_t kCapacity = 4096;
constexpr uint32_t kRomBytes = 524288;
// kUnverified must stay 0, because the resets clear the verdicts with memset.
enum : uint8_t { kUnverified = 0, kClean = 1, kDiffers = 2 };

// -1 means undecided, 0 off, 1 on. The first dispatch query settles it through decide(), and a
// boot reset returns it to -1.
int kbless_enabled = -1;
uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
const PsxBiosPatchRange* s_kb_pr;
uint32_t s_kb_pr_n;
int kbless_paranoid;
// One verdict for each row of psx_bios_kernel_bodies, in table order.
// psx_kernel_bless_dispatchable turns an unverified row into clean or differing; stores and resets
// turn it back. A differing verdict sticks as well, so a patched body is not compared again until
// something writes to it.
uint8_t kbless_state[kCapacity];
uint64_t kbless_native_hits, kbless_verifies, kbless_mismatches, kbless_invalidations, kbless_patch_skips;
uint64_t kbless_paranoid_checks, kbless_paranoid_bytes, kbless_paranoid_stale_clean,
    kbless_paranoid_stale_mismatch;

// The last body found: a kernel routine in a wait loop is asked for again and again. An active
// BIOS's bodies are constant linked data, so the row stays right while the same table is active
// (a boot's reset forgets it all the same).
const PsxBiosKernelBody* s_last_table;
uint32_t s_last_key;
int s_last_row = -1;

void decide() {
    const EnvCoreSwitches& env = vessik_env_record().core;
    const uint32_t count = psx_bios_kernel_body_count;
    kbless_enabled = env.kernel_bless.value_or(true) && count <= kCapacity;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    const bool use_ranges = psx_bios_kernel_patch_ranges && env.kernel_patch_ranges.value_or(true);
    // Without ranges the table is null with a count of 0, so comparisons get no exceptions.
    s_kb_pr = use_ranges ? psx_bios_kernel_patch_ranges : nullptr;
    s_kb_pr_n = use_ranges ? psx_bios_kernel_patch_range_count : 0;
    kbless_paranoid = env.kernel_bless_paranoid.on;
    if (kbless_paranoid)
        std::fprintf(stderr,
                     "vessik: kernel-bless paranoid mode ON (diagnostic: every kernel dispatch re-compares its body)\n");
    // An empty window means there is nothing to bless, and it is settled before the ROM bound is
    // tested.
    if (s_kb_span == 0) {
        kbless_enabled = 0;
        return;
    }
    // Summed in 64 bits so that it cannot wrap: an offset of 0xFFFFFFF0 with a span of 0x20 would
    // come to 0x10 in 32 bits and pass. A window whose end lies below its start also stops here,
    // as its span wraps to a huge value.
    if (uint64_t(s_kb_rom_off) + s_kb_span > kRomBytes) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     s_kb_rom_off, s_kb_span, kRomBytes);
        std::exit(1);
    }
}

// Bisects on entry, so the table must be sorted by ascending entry. Answers -1 for a key that is
// no body's entry, including an address inside a body, and for an empty table. Misses are not
// remembered.
int find_body(uint32_t key) {
    // A null s_last_table marks the remembered row as unusable, and the bound guards against a
    // count that has since shrunk.
    if (key == s_last_key && psx_bios_kernel_bodies == s_last_table && s_last_table &&
        uint32_t(s_last_row) < psx_bios_kernel_body_count)
        return s_last_row;
    int lo = 0, hi = int(psx_bios_kernel_body_count) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const uint32_t entry = psx_bios_kernel_bodies[mid].entry;
        if (entry == key) {
            s_last_table = psx_bios_kernel_bodies;
            s_last_key = key;
            s_last_row = mid;
            return mid;
        }
        if (entry < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// A null skips pointer keeps the paranoid comparisons out of the patch-skip counter.
bool body_differs(const PsxBiosKernelBody& b, uint64_t* skips) {
    return psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, g_psx_ram, memory_get_bios_ptr(), s_kb_lo, s_kb_rom_off,
                                b.body_start, b.body_end, skips) != 0;
}

// Compares one body and stores the verdict. A clean result counts as a native hit here because the
// caller returns it straight away, without reaching its own counter.
uint32_t verify(int row) {
    ++kbless_verifies;
    if (body_differs(psx_bios_kernel_bodies[row], &kbless_patch_skips)) {
        kbless_state[row] = kDiffers;
        ++kbless_mismatches;
        return 0;
    }
    kbless_state[row] = kClean;
    ++kbless_native_hits;
    return 1;
}

// Every store into the kernel area asks which bodies hold its byte; the boot's kernel copy alone
// makes thousands of such stores. The rows sorted by body start, with the largest end among each
// prefix, answer in a bisection and a walk over the bodies that overlap there.
const PsxBiosKernelBody* s_ix_table;
uint32_t s_ix_count;
uint16_t s_ix_row[kCapacity];
uint32_t s_ix_start[kCapacity];
uint32_t s_ix_reach[kCapacity];

void build_store_index() {
    const uint32_t n = psx_bios_kernel_body_count;
    const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
    // Row numbers fit in 16 bits because psx_kernel_bless_note_store turns away tables above
    // kCapacity before building the index.
    for (uint32_t i = 0; i < n; ++i) s_ix_row[i] = uint16_t(i);
    std::stable_sort(s_ix_row, s_ix_row + n,
                     [rows](uint16_t a, uint16_t b) { return rows[a].body_start < rows[b].body_start; });
    uint32_t reach = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const PsxBiosKernelBody& b = rows[s_ix_row[i]];
        s_ix_start[i] = b.body_start;
        // The running maximum has to be taken in sorted order; it bounds the end of this body and
        // of all that start before it.
        reach = std::max(reach, b.body_end);
        s_ix_reach[i] = reach;
    }
    s_ix_table = rows;
    s_ix_count = n;
}

void reset_all_verdicts_counted() {
    const uint32_t n = psx_bios_kernel_body_count < kCapacity ? psx_bios_kernel_body_count : kCapacity;
    for (uint32_t i = 0; i < n; ++i)
        if (kbless_state[i] != kUnverified) {
            kbless_state[i] = kUnverified;
            ++kbless_invalidations;
        }
}

}  // namespace

extern "C" {

// Answers 1 when the native function may run and 0 when it may not, be it switched off, outside
// the window, not a body's entry or different from the ROM. The first query for a body pays for
// the comparison; later ones read the verdict.
uint32_t psx_kernel_bless_dispatchable(uint32_t key) {
    if (kbless_enabled < 0) decide();
    // Testing the lower bound first keeps the subtraction from wrapping, and the window's end is
    // excluded.
    if (!kbless_enabled || key < s_kb_lo || key - s_kb_lo >= s_kb_span) return 0;
    const int row = find_body(key);
    if (row < 0) return 0;
    const uint8_t verdict = kbless_state[row];
    if (verdict == kUnverified) return verify(row);
    // Reached only with a kept verdict, as verify() has just compared an unverified body.
    if (kbless_paranoid) {
        const PsxBiosKernelBody& b = psx_bios_kernel_bodies[row];
        ++kbless_paranoid_checks;
        kbless_paranoid_bytes += b.body_end - b.body_start;
        const bool differs = body_differs(b, nullptr);
        if (verdict == kClean && differs) {
            // The counter keeps running, but only the first 16 cases are printed.
            if (kbless_paranoid_stale_clean++ < 16)
                std::fprintf(stderr, "KBLESS PARANOID: key %08X body [%08X,%08X) is marked clean but differs from the ROM\n",
                             key, b.body_start, b.body_end);
            kbless_state[row] = kDiffers;
            ++kbless_mismatches;
            return 0;
        }
        // The body matches again although no store cleared its verdict. It is counted and still
        // refused, and the verdict stays until a store or reset clears it.
        if (verdict == kDiffers && !differs) {
            ++kbless_paranoid_stale_mismatch;
            return 0;
        }
    }
    if (verdict == kClean) {
        ++kbless_native_hits;
        return 1;
    }
    return 0;
}

int psx_kernel_bless_state(void) { return kbless_enabled; }

void psx_kernel_bless_stats(uint64_t out[8]) {
    const uint32_t count = psx_bios_kernel_body_count;
    const uint32_t n = count < kCapacity ? count : kCapacity;
    uint64_t clean = 0, differs = 0;
    // Bounded by the capacity, while out[0] reports the full table size even when it is larger.
    for (uint32_t i = 0; i < n; ++i) {
        clean += kbless_state[i] == kClean;
        differs += kbless_state[i] == kDiffers;
    }
    out[0] = count;
    out[1] = clean;
    out[2] = differs;
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
    out[6] = s_kb_pr_n;
    out[7] = kbless_patch_skips;
}

void psx_kernel_bless_paranoid_stats(uint64_t out[5]) {
    out[0] = uint64_t(kbless_paranoid);
    out[1] = kbless_paranoid_checks;
    out[2] = kbless_paranoid_bytes;
    out[3] = kbless_paranoid_stale_clean;
    out[4] = kbless_paranoid_stale_mismatch;
}

int psx_kernel_bless_table_fits(uint32_t* count, uint32_t* capacity) {
    if (count) *count = psx_bios_kernel_body_count;
    if (capacity) *capacity = kCapacity;
    return psx_bios_kernel_body_count <= kCapacity;
}

void psx_kernel_bless_note_store(uint32_t offset) {
    const uint32_t count = psx_bios_kernel_body_count;
    // Before decide() has run no body has been verified, so there is no verdict to clear.
    if (kbless_enabled != 1 || count == 0 || count > kCapacity) return;
    if (offset < s_kb_lo || offset - s_kb_lo >= s_kb_span) return;
    // The index is built on the first store that needs it, and again when another table or count
    // becomes active.
    if (s_ix_table != psx_bios_kernel_bodies || s_ix_count != count) build_store_index();
    // Rows before `k` start at or below the offset; walking back, the running reach says when no
    // earlier body can still hold it.
    uint32_t k = uint32_t(std::upper_bound(s_ix_start, s_ix_start + count, offset) - s_ix_start);
    // Take bodies [0x100,0x200), [0x500,0x900) and [0x600,0x680) and a store at 0x700. All three
    // start below it, so k is 3. The third is visited because the reach is 0x900, but it ends too
    // early and keeps its verdict; the second is cleared; the first has reach 0x200 and ends the
    // walk.
    while (k > 0 && s_ix_reach[k - 1] > offset) {
        const uint32_t row = s_ix_row[--k];
        if (offset < psx_bios_kernel_bodies[row].body_end && kbless_state[row] != kUnverified) {
            kbless_state[row] = kUnverified;
            ++kbless_invalidations;
        }
    }
}

// Coarser than a single store: a range that overlaps the window clears every verdict, at the price
// of comparing bodies again. A range that ends exactly at the window's start does not count as
// overlapping.
void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    if (length == 0 || kbless_enabled != 1) return;
    const uint64_t end = std::min<uint64_t>(uint64_t(address) + length, 0xFFFFFFFFull);
    if (end <= s_kb_lo || address >= uint64_t(s_kb_lo) + s_kb_span) return;
    reset_all_verdicts_counted();
}

// A restore can change RAM without passing through the store notes, so no verdict may survive it.
// These clears are not counted as invalidations.
void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

// Makes the next dispatch query run decide() again, so a newly active BIOS brings its own window,
// patch ranges and switches. The statistics counters keep their values.
void psx_kernel_bless_reset_for_boot(void) {
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    kbless_paranoid = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
    s_ix_table = nullptr;
    s_last_table = nullptr;
}

// Looks only at the ranges decide() put in use, so it is asked of an empty list before the first
// dispatch query or with ranges switched off.
int psx_kernel_patch_range_ends_at(uint32_t address) {
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, address);
}

}  // extern "C"
