// machine_image_load.cpp — checking and loading machine-state images (see machine_image.h).
//
// Images come from files and peers, so every length is checked against what remains before it is
// read, and a load goes in two passes: the first reads every section (inflating compressed ones,
// at most 64 MiB in all) and validates it, the resume-TCB section against the image's own RAM, and
// checks that every required section is there; only then does the second apply the sections in
// file order. A refusal in the first pass prints "boot_state: reject — <reason>" and changes
// nothing. A device that refuses its payload in the second pass, or a mod runtime that refuses its
// snapshot, fails the load with the machine partly restored; callers hold a rollback image.
//
// Index:
//   1. The check
//   2. Reading and validating the sections
//   3. Applying the sections
//   4. The loader
//   5. Entry points
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "runtime/platform/file.h"
#include "runtime/state/machine_image_internal.h"
#include "runtime/state/section_cursor.h"
#include "vessik_byte_order.h"

namespace machine_image {

namespace {

// =================================================================================================
// 1. The check
// =================================================================================================

constexpr size_t kReasonBytes = 96;

// The reasons, comma-separated, in a caller's buffer (cut off at its end).
struct Reasons {
    char* text;
    size_t size;
    bool any = false;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        any = true;
        if (!text || size == 0) return;
        char one[kReasonBytes];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(one, sizeof one, format, ap);
        va_end(ap);
        size_t used = std::strlen(text);
        if (used > 0 && used + 1 < size) {
            text[used++] = ',';
            text[used] = '\0';
        }
        if (used + 1 < size) std::snprintf(text + used, size - used, "%s", one);
    }
};

Header parse_header(const uint8_t* data) {
    SectionCursor c = SectionCursor::reader(data, kHeaderBytes);
    Header h;
    h.magic = c.get_u32();
    h.version = c.get_u32();
    h.bios_checksum = c.get_u32();
    h.entry_pc = c.get_u32();
    h.codegen_hash = c.get_u32();
    h.abi_tag = c.get_u32();
    h.codegen_version = c.get_u32();
    h.section_count = c.get_u32();
    h.layout_cookie = c.get_u32();
    return h;
}

bool check(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc, Reasons& why) {
    if (!data || length < kHeaderBytes) {
        why.add("missing_or_truncated");
        return false;
    }
    if (length > kMachineImageMaxBytes) {
        why.add("too_large");
        return false;
    }
    const Header h = parse_header(data);
    bool ok = true;
    if (h.magic != kMagic) {
        why.add("magic=%08X(want %08X)", h.magic, kMagic);
        ok = false;
    }
    // What is left of the stored cookie once this run's parts are taken out is the mod-snapshot
    // layout the writer had; the mod runtime knows each of its own variants.
    const uint32_t marker = run_ram_8mb() ? k8MiBMarker : 0;
    const uint32_t snapshot_layout = h.layout_cookie ^ kLayoutConstant ^ run_mod_memory_cookie() ^ marker;
    const MachineImageHost* hs = host();
    const bool known = hs && hs->mod_layout_cookie_matches ? hs->mod_layout_cookie_matches(snapshot_layout) != 0
                                                           : snapshot_layout == 0;
    if (!known) {
        if ((h.layout_cookie ^ k8MiBMarker) == run_layout_cookie()) {
            const unsigned run_mib = run_ram_8mb() ? 8 : 2;
            why.add("main_ram=%uMiB(want %uMiB)", run_mib == 2 ? 8u : 2u, run_mib);
        } else {
            why.add("enhancement_memory_layout_or_execution_profile_or_host_provider");
        }
        return false;
    }
    if (h.version < kVersionPlain || h.version > kVersionModSnapshot) {
        why.add("version=%u(want %u..%u)", h.version, kVersionPlain, kVersionModSnapshot);
        ok = false;
    }
    if (h.bios_checksum != bios_checksum) {
        why.add("bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
        ok = false;
    }
    if (h.entry_pc != entry_pc) {
        why.add("entry=%08X(want %08X)", h.entry_pc, entry_pc);
        ok = false;
    }
    if (h.codegen_hash != kCodegenHash) {
        why.add("codegen_hash=%08X(want %08X)", h.codegen_hash, kCodegenHash);
        ok = false;
    }
    if (h.abi_tag != kAbiTag) {
        why.add("abi_tag=%d(want %d)", int(h.abi_tag), int(kAbiTag));
        ok = false;
    }
    if (h.codegen_version != kCodegenVersion) {
        why.add("codegen_ver=%u(want %u)", h.codegen_version, kCodegenVersion);
        ok = false;
    }
    return ok;
}

// =================================================================================================
// 2. Reading and validating the sections
// =================================================================================================

constexpr uint32_t kMaxPayload = uint32_t(kMachineImageMaxBytes);
// All inflated copies of one load together; a crafted image could otherwise declare 256 sections
// of 64 MiB each and have them all inflated before anything is checked.
constexpr uint64_t kMaxInflatedTotal = kMachineImageMaxBytes;
// Tags a loader accepts and ignores.
constexpr uint32_t kIgnoredTags = 1u << 0 | 1u << 25 | 1u << 27 | 1u << 28 | 1u << 29 | 1u << 30;
// Tags that may appear once only: every one this build knows. A writer stores each device once; a
// second section of one (a second CPU, say) would silently overrule the first.
constexpr uint32_t kUniqueTags = ~kIgnoredTags;

struct Entry {
    uint32_t tag;
    const uint8_t* data;
    uint32_t size;
};

struct Table {
    Entry entries[kMaxSections];
    uint8_t* inflated[kMaxSections];
    uint32_t count = 0;
    uint32_t inflated_count = 0;
    uint32_t seen = 0;  // bit t: a section with tag t (t <= 31) passed validation
    double inflate_ms = 0;

    ~Table() {
        for (uint32_t i = 0; i < inflated_count; ++i) std::free(inflated[i]);
    }
};

bool load_delay_ok(const uint8_t* d) {
    const uint32_t next = vessik_le32(d + 4), target = vessik_le32(d + 20), age = vessik_le32(d + 28),
                   armed = vessik_le32(d + 32);
    if (vessik_le32(d + 8) || vessik_le32(d + 12) || vessik_le32(d + 16)) return false;
    if (target >= 32 || age > 1 || armed > 1) return false;
    return !armed || (target != 0 && (next & 3) == 0);
}

bool irq_timing_ok(const uint8_t* d) {
    for (uint32_t off : {0u, 4u, 8u, 12u, 16u, 40u, 44u, 48u})
        if (vessik_le32(d + off)) return false;
    return vessik_le32(d + 60) <= 1;
}

// The size rules this module knows, then the section's own validator.
bool section_valid(uint32_t tag, const uint8_t* d, uint32_t n) {
    const MachineImageHost* h = host();
    switch (tag) {
    case kTagCpu: return n == kCpuBytes;
    case kTagIrq: return n == 8 || n == kIrqBytes;
    case kTagTimers: return n == kTimersBytes;
    case kTagCpuTiming: return n == kCpuTimingBytes;
    case kTagVram: return n == kVramBytes;
    case kTagLoadDelay: return n == kLoadDelayBytes && load_delay_ok(d);
    case kTagReturnTcb:
        return n == kReturnTcbBytes && !vessik_le32(d + 4) && !vessik_le32(d + 8) && !vessik_le32(d + 12);
    case kTagMemoryControl: return n == kMemoryControlBytes;
    case kTagIrqTiming: return n == kIrqTimingBytes && irq_timing_ok(d);
    case kTagModSnapshot: return h->mod_validate && h->mod_validate(d, n);
    default: break;
    }
    switch (tag) {
    case kTagScratchpad:
        if (n != 1024) return false;
        break;
    case kTagCycles:
        if (n != 8) return false;
        break;
    case kTagIcache:
        if (n != 4096) return false;
        break;
    case kTagGameStarted:
        if (n != 4 || d[0] > 1 || d[1] || d[2] || d[3]) return false;
        break;
    case kTagCycleScale:
        if (n != 12) return false;
        break;
    case kTagSpuCd:
        if (n < 4 || n % 4) return false;
        break;
    default: break;
    }
    const MachineImageSection* p = provider(tag);
    return p && p->read && (!p->validate || p->validate(d, n));
}

// The words at 0x110 (TCB table base) and 0x114 (its size in bytes) of the image's RAM; the last
// RAM section is what the machine ends up with.
bool return_tcb_ok(const Table& t, uint32_t tcb) {
    if (tcb == 0) return true;
    const Entry* ram = nullptr;
    for (uint32_t i = 0; i < t.count; ++i)
        if (t.entries[i].tag == kTagRam) ram = &t.entries[i];
    if (!ram || ram->size < 0x118) return false;
    const uint32_t base = vessik_le32(ram->data + 0x110), size = vessik_le32(ram->data + 0x114);
    return base && size && tcb - base < size && (tcb - base) % 192 == 0;
}

// Reads, inflates and validates every declared section. False with the reason said.
bool read_sections(const uint8_t* data, size_t length, const Header& h, Table& t, Reasons& why) {
    if (h.section_count < 1 || h.section_count > kMaxSections) {
        why.add("section_count=%u", h.section_count);
        return false;
    }
    uint64_t inflated_total = 0;
    size_t at = kHeaderBytes;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        if (length - at < kSectionHeaderBytes) {
            why.add("sections=%u(declared %u)", i, h.section_count);
            return false;
        }
        SectionCursor c = SectionCursor::reader(data + at, kSectionHeaderBytes);
        const uint32_t tag = c.get_u32(), flag = c.get_u32();
        const uint64_t stored = c.get_u64();
        at += kSectionHeaderBytes;
        if (stored > kMaxPayload || stored > length - at) {
            why.add("section_length=%llu(tag %u)", static_cast<unsigned long long>(stored), tag);
            return false;
        }
        const uint8_t* payload = data + at;
        uint32_t size = uint32_t(stored);
        at += size;
        if (flag == 1) {
            const uint32_t inflated = size >= 4 ? vessik_le32(payload) : 0;
            if (inflated < 1 || inflated > kMaxPayload) {
                why.add("inflate(tag %u)", tag);
                return false;
            }
            inflated_total += inflated;
            if (inflated_total > kMaxInflatedTotal) {
                why.add("inflated_too_large");
                return false;
            }
            const double begin = now_ms();
            auto* copy = static_cast<uint8_t*>(std::malloc(inflated));
            if (!copy) {
                why.add("out_of_memory");
                return false;
            }
            t.inflated[t.inflated_count++] = copy;
            uLongf got = inflated;
            if (uncompress(copy, &got, payload + 4, uLong(size - 4)) != Z_OK || got != inflated) {
                why.add("inflate(tag %u)", tag);
                return false;
            }
            t.inflate_ms += now_ms() - begin;
            payload = copy;
            size = inflated;
        } else if (flag != 0) {
            why.add("compressed_flag=%u(tag %u)", flag, tag);
            return false;
        }
        if (tag == kTagModSnapshot && h.version == kVersionPlain) {
            why.add("mod_snapshot_in_version_13");
            return false;
        }
        if (tag > 31) continue;  // a later format's section: skipped
        const uint32_t bit = 1u << tag;
        if ((kUniqueTags & bit) && (t.seen & bit)) {
            why.add("duplicate(tag %u)", tag);
            return false;
        }
        if (!(kIgnoredTags & bit) && !section_valid(tag, payload, size)) {
            why.add("invalid(tag %u, %u bytes)", tag, size);
            return false;
        }
        t.seen |= bit;
        t.entries[t.count++] = Entry{tag, payload, size};
    }
    // Nothing follows the last section: bytes there are no part of any state this program wrote.
    if (at != length) {
        why.add("trailing=%zu bytes(file=%zu)", length - at, length);
        return false;
    }
    for (uint32_t i = 0; i < t.count; ++i) {
        const Entry& e = t.entries[i];
        if (e.tag == kTagReturnTcb && !return_tcb_ok(t, vessik_le32(e.data))) {
            why.add("return_tcb=%08X", vessik_le32(e.data));
            return false;
        }
    }
    // Required: 1 to 15, 18 and 23; 17 while this run has mod memory; 22 while the mod runtime has
    // a snapshot layout, and in every version-14 image.
    uint32_t required = 0xFFFEu | 1u << kTagGameStarted | 1u << kTagLoadDelay;
    const MachineImageSection* mod_memory = provider(kTagModMemory);
    if (mod_memory && mod_memory->size && mod_memory->size() != 0) required |= 1u << kTagModMemory;
    if (run_mod_layout_cookie() != 0 || h.version == kVersionModSnapshot) required |= 1u << kTagModSnapshot;
    if (const uint32_t missing = required & ~t.seen) {
        why.add("missing(tag %d)", __builtin_ctz(missing));
        return false;
    }
    return true;
}

// =================================================================================================
// 3. Applying the sections
// =================================================================================================

struct ApplyTimes {
    double ram = 0, vram = 0, spu_ram = 0, other = 0;
};

void unpack_cpu(const uint8_t* d, CPUState& cpu) {
    SectionCursor c = SectionCursor::reader(d, kCpuBytes);
    for (uint32_t& r : cpu.gpr) r = c.get_u32();
    cpu.next_pc = c.get_u32();
    cpu.hi = c.get_u32();
    cpu.lo = c.get_u32();
    for (uint32_t& r : cpu.cop0) r = c.get_u32();
    for (uint32_t& r : cpu.gte_data) r = c.get_u32();
    for (uint32_t& r : cpu.gte_ctrl) r = c.get_u32();
}

void unpack_timers(const uint8_t* d, MachineImageTimers& t) {
    SectionCursor c = SectionCursor::reader(d, kTimersBytes);
    for (uint16_t& v : t.counts) v = c.get_u16();
    for (uint32_t& v : t.modes) v = c.get_u32();
    for (uint16_t& v : t.targets) v = c.get_u16();
    for (uint32_t& v : t.values) v = c.get_u32();
    for (uint32_t& v : t.remainders) v = c.get_u32();
}

void apply_cpu_timing(const uint8_t* d, CPUState& cpu, uint64_t now) {
    SectionCursor c = SectionCursor::reader(d, kCpuTimingBytes);
    const uint32_t gte_delta = c.get_u32(), muldiv_delta = c.get_u32();
    c.get_bytes(cpu.load_latency_left, 32);
    cpu.load_latency_left[32] = c.get_u8();
    cpu.latency_reg = c.get_u8();
    cpu.last_load_reg = c.get_u8();
    cpu.pending_load_reg = c.get_u8();
    cpu.pending_load_latency = c.get_u32();
    cpu.gte_ready_cycle = now + gte_delta;
    cpu.muldiv_ready_cycle = now + muldiv_delta;
}

// The VRAM payload into the renderer; with dirty tracking on it also becomes the raw captures'
// mirror, else the mirror is stale.
void apply_vram(const MachineImageHost& h, const uint8_t* d) {
    VramMirror& m = vram_mirror();
    const bool tracking = h.vram_dirty_tracking && h.vram_dirty_tracking();
    if (reinterpret_cast<uintptr_t>(d) & 1) {  // a payload at an odd offset: through the mirror
        std::memcpy(m.pixels, d, kVramBytes);
        h.vram_write(m.pixels);
    } else {
        h.vram_write(reinterpret_cast<const uint16_t*>(d));
        if (tracking) std::memcpy(m.pixels, d, kVramBytes);
    }
    m.valid = tracking ? 1 : 0;
    if (tracking && h.vram_dirty_clear) h.vram_dirty_clear();
}

bool apply_section(const MachineImageHost& h, const Entry& e, CPUState& cpu, ApplyTimes& times) {
    const uint8_t* d = e.data;
    const double begin = now_ms();
    double* bucket = &times.other;
    bool ok = true;
    switch (e.tag) {
    case kTagCpu:
        unpack_cpu(d, cpu);
        if (h.cpu_loaded) h.cpu_loaded(&cpu);
        break;
    case kTagIrq: {
        const MachineImageIrq irq{vessik_le32(d), vessik_le32(d + 4), e.size == kIrqBytes ? vessik_le32(d + 8) : 0};
        ok = h.irq_set != nullptr;
        if (ok) h.irq_set(&irq);
        break;
    }
    case kTagTimers: {
        MachineImageTimers t{};
        unpack_timers(d, t);
        ok = h.timers_set != nullptr;
        if (ok) h.timers_set(&t);
        break;
    }
    case kTagVram:
        bucket = &times.vram;
        ok = h.vram_write != nullptr;
        if (ok) apply_vram(h, d);
        break;
    case kTagCpuTiming:
        if (h.cpu_timing_loaded) h.cpu_timing_loaded();
        apply_cpu_timing(d, cpu, h.cycle_count());
        break;
    case kTagLoadDelay: {
        // The old value is what the instruction after the load still reads: without it, that
        // instruction would read 0 and the machine would not go on as it was saved.
        const MachineImageLoadDelay ld{vessik_le32(d + 20), vessik_le32(d + 24), vessik_le32(d + 28),
                                       vessik_le32(d + 32), vessik_le32(d),      vessik_le32(d + 4), 0};
        ok = h.load_delay_set != nullptr;
        if (ok) h.load_delay_set(&ld);
        break;
    }
    case kTagReturnTcb:
        ok = h.set_return_tcb != nullptr;
        if (ok) h.set_return_tcb(vessik_le32(d));
        break;
    case kTagMemoryControl: {
        uint32_t words[18];
        for (uint32_t i = 0; i < 18; ++i) words[i] = vessik_le32(d + 4 * i);
        ok = h.memory_control_set != nullptr;
        if (ok) h.memory_control_set(words);
        break;
    }
    case kTagIrqTiming: {
        SectionCursor c = SectionCursor::reader(d, kIrqTimingBytes);
        c.skip(20);
        MachineImageIrqTiming t{};
        t.last_sio_seq = c.get_u32();
        t.last_sio_progress_cycle = c.get_u64();
        t.cooldown_until = c.get_u64();
        c.skip(12);
        t.deferred_switch_from = c.get_u32();
        t.deferred_switch_to = c.get_u32();
        t.deferred_switch_pending = c.get_u32();
        ok = h.irq_timing_set != nullptr;
        if (ok) h.irq_timing_set(&t);
        break;
    }
    case kTagModSnapshot: break;  // handed to the mod runtime once everything else is in
    default:
        if (kIgnoredTags & (1u << e.tag)) break;
        if (e.tag == kTagRam) bucket = &times.ram;
        if (e.tag == kTagSpuRam) bucket = &times.spu_ram;
        ok = provider(e.tag)->read(d, e.size) != 0;
        break;
    }
    *bucket += now_ms() - begin;
    if (!ok) std::fprintf(stderr, "boot_state: apply failed — tag %u\n", e.tag);
    return ok;
}

// =================================================================================================
// 4. The loader
// =================================================================================================

bool load(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
          int (*resume_pc_ok)(uint32_t), bool notify) {
    const double begin = now_ms();
    const MachineImageHost* h = host();
    if (!h || !cpu || (h->mod_ready && !h->mod_ready())) return false;

    char text[256] = "";
    Reasons why{text, sizeof text};
    if (!check(data, length, bios_checksum, entry_pc, why)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", text[0] ? text : "unknown");
        return false;
    }
    const Header header = parse_header(data);
    auto* table = new (std::nothrow) Table;
    if (!table) return false;
    bool ok = read_sections(data, length, header, *table, why);
    if (!ok) std::fprintf(stderr, "boot_state: reject — %s\n", text[0] ? text : "unknown");

    ApplyTimes times;
    const Entry* mod_snapshot = nullptr;
    for (uint32_t i = 0; ok && i < table->count; ++i) {
        const Entry& e = table->entries[i];
        if (e.tag == kTagModSnapshot) mod_snapshot = &e;
        ok = apply_section(*h, e, *cpu, times);
    }
    // The mod runtime's state is part of the machine: a snapshot it refuses fails the load.
    if (ok && mod_snapshot && !(h->mod_read && h->mod_read(mod_snapshot->data, mod_snapshot->size))) {
        std::fprintf(stderr, "boot_state: apply failed — the mod runtime refused its snapshot\n");
        ok = false;
    }
    const double inflate_ms = table->inflate_ms;
    delete table;
    if (!ok) return false;

    if (h->ram_restored) h->ram_restored();
    if (resume_pc_ok && !resume_pc_ok(cpu->next_pc)) {
        std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", cpu->next_pc);
        return false;
    }
    if (notify && h->mod_notify_loaded) h->mod_notify_loaded(data, length);
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, times.ram, times.vram, times.spu_ram, times.other, now_ms() - begin, length);
    return true;
}

bool load_file(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
               int (*resume_pc_ok)(uint32_t)) {
    // Only a regular file is opened (a pipe would be waited on), and its size is the file's own,
    // whatever it is.
    const int fd = path ? platform_file_open_read(path) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
        return false;
    }
    uint64_t size = 0;
    if (!platform_file_size(fd, &size) || size < kHeaderBytes || size > kMachineImageMaxBytes) {
        std::fprintf(stderr, "boot_state: reject — bad size %llu for %s\n", static_cast<unsigned long long>(size),
                     path);
        platform_file_close(fd);
        return false;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(size_t(size)));
    uint64_t got = 0;
    while (data && got < size) {
        const int64_t n = platform_file_read(fd, data + got, size - got);
        if (n <= 0) break;
        got += uint64_t(n);
    }
    const bool read = data && got == size;
    platform_file_close(fd);
    const bool ok = read && load(data, size_t(size), bios_checksum, entry_pc, cpu, resume_pc_ok, true);
    std::free(data);
    return ok;
}

}  // namespace

bool load_image(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                int (*resume_pc_ok)(uint32_t), bool notify) {
    return load(data, length, bios_checksum, entry_pc, cpu, resume_pc_ok, notify);
}

bool apply_sections(const uint8_t* data, size_t length, CPUState& cpu) {
    const MachineImageHost* h = host();
    if (!h || (!data && length)) return false;
    ApplyTimes times;
    size_t at = 0;
    while (at < length) {
        if (length - at < kSectionHeaderBytes) return false;
        SectionCursor c = SectionCursor::reader(data + at, kSectionHeaderBytes);
        const uint32_t tag = c.get_u32();
        const uint32_t compressed = c.get_u32();
        const uint64_t n = c.get_u64();
        at += kSectionHeaderBytes;
        // Only sections a pass save writes: the two packed here and those of a module that reads.
        const MachineImageSection* p = provider(tag);
        const bool known = tag == kTagIrq ? n == kIrqBytes : tag == kTagTimers ? n == kTimersBytes : p && p->read;
        if (compressed || n > length - at || !known) return false;
        if (!apply_section(*h, Entry{tag, data + at, uint32_t(n)}, cpu, times)) return false;
        at += size_t(n);
    }
    return true;
}

}  // namespace machine_image

using namespace machine_image;

// =================================================================================================
// 5. Entry points
// =================================================================================================

extern "C" {

int boot_state_check_buffer(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* text, size_t text_size) {
    if (text && text_size) text[0] = '\0';
    Reasons why{text, text_size};
    return check(data, length, bios_checksum, entry_pc, why) ? 1 : 0;
}

int boot_state_load_buffer(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu) {
    return load(data, length, bios_checksum, entry_pc, cpu, nullptr, true) ? 1 : 0;
}

int boot_state_load_buffer_checked(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                                   CPUState* cpu, int (*resume_pc_ok)(uint32_t pc)) {
    return load(data, length, bios_checksum, entry_pc, cpu, resume_pc_ok, true) ? 1 : 0;
}

int boot_state_load_buffer_quiet(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                                 CPUState* cpu) {
    return load(data, length, bios_checksum, entry_pc, cpu, nullptr, false) ? 1 : 0;
}

int boot_state_load_checked(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu,
                            int (*resume_pc_ok)(uint32_t pc)) {
    return load_file(path, bios_checksum, entry_pc, cpu, resume_pc_ok) ? 1 : 0;
}

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu) {
    return load_file(path, bios_checksum, entry_pc, cpu, nullptr) ? 1 : 0;
}

}  // extern "C"
