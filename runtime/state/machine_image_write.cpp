// machine_image_write.cpp — building machine-state images (see machine_image.h): the host record,
// the four writers, the section framing and compression, the sections packed here (CPU context,
// interrupt controller, root counters, CPU timing, load delay), the VRAM mirror of raw captures,
// the one-shot capture, and the raw captures the one memory-to-memory save (machine_save.cpp) is
// made of.
//
// Index:
//   1. Host record and VRAM mirror
//   2. The writer record: appending, in-place payloads, framing, compression
//   3. Sections packed here
//   4. VRAM
//   5. Building one image
//   6. Entry points
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/clock.h"
#include "runtime/state/machine_image_internal.h"
#include "runtime/state/section_cursor.h"

namespace machine_image {

// =================================================================================================
// 1. Host record and VRAM mirror
// =================================================================================================

namespace {
const MachineImageHost* s_host = nullptr;
alignas(8) uint16_t s_vram_pixels[kVramWidth * kVramHeight];
// Starts with valid at 0, so the first refresh_mirror_incrementally copies the whole picture
// before any row-by-row update is trusted. The loader's apply_vram writes the same pixels and sets
// valid only while dirty tracking is on.
VramMirror s_mirror{s_vram_pixels, 0, 0, 0};
}  // namespace

const MachineImageHost* host() { return s_host; }

// Linear search that returns the first match, so a second record with the same tag would never be
// reached. The result points into the host's own table, and null covers both no host and an
// unknown tag; callers must test it.
const MachineImageSection* provider(uint32_t tag) {
    if (!s_host || !s_host->sections) return nullptr;
    for (uint32_t i = 0; i < s_host->section_count; ++i)
        if (s_host->sections[i].tag == tag) return &s_host->sections[i];
    return nullptr;
}

// In this and the next two functions a missing host or callback counts as 0, the neutral value for
// the XOR in run_layout_cookie.
uint32_t run_mod_memory_cookie() { return s_host && s_host->mod_memory_cookie ? s_host->mod_memory_cookie() : 0; }
int run_ram_8mb() { return s_host && s_host->ram_8mb_active ? s_host->ram_8mb_active() : 0; }
uint32_t run_mod_layout_cookie() { return s_host && s_host->mod_layout_cookie ? s_host->mod_layout_cookie() : 0; }
// Parts are combined with XOR so that a loader can take its own out again: check() XORs a stored
// cookie with the constant, its memory cookie and its RAM marker, and what remains is the writer's
// mod-snapshot layout. If only the RAM size differs, the leftover is off by exactly k8MiBMarker,
// which is how check() can name that cause. A part added here must also be removed there.
uint32_t run_layout_cookie() {
    return kLayoutConstant ^ run_mod_memory_cookie() ^ run_mod_layout_cookie() ^ (run_ram_8mb() ? k8MiBMarker : 0);
}

VramMirror& vram_mirror() { return s_mirror; }

double now_ms() {
    // Read once, on the first call. The tick count is turned into a double before the
    // multiplication, so times 1000 cannot overflow an integer: 5,000,000 ticks at 10,000,000 per
    // second give 500 ms.
    static const double frequency = double(platform_clock_frequency());
    return double(platform_clock_ticks()) * 1000.0 / frequency;
}

// =================================================================================================
// 2. The writer record
// =================================================================================================

namespace {

// Raw buffers grow to exact sizes rounded to this; compressed buffers double from kCompressedStart.
constexpr size_t kRawRound = 65536;
constexpr size_t kCompressedStart = 262144;
constexpr size_t kCompressedInitial = 2u << 20;  // boot_state_save_buffer's first buffer
// A payload of 256 bytes is compressed and one of 255 is stored, which keeps small records such as
// the 36-byte load delay out of zlib.
constexpr uint32_t kCompressMin = 256;
constexpr int kCompressLevel = 1;

// Where image bytes go. With file set, appends go straight to it and data, length and capacity
// stay unused; otherwise they collect in data, a malloc block with length <= capacity. There is no
// destructor: whoever made the record must free data or hand it on, on failure too.
struct Writer {
    HolvanAtomicFile* file = nullptr;
    uint8_t* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool raw = false;
    // In-place payloads need this mode: a file offers no memory to write into, and a compressed
    // section's final size isn't known beforehand.
    bool in_memory_raw() const { return raw && !file; }
};

// Rounds up to a multiple of kRawRound: 65536 stays 65536, 65537 becomes 131072. The test comes
// first because the addition could otherwise wrap and yield a tiny capacity.
bool round_up(size_t n, size_t* out) {
    if (n > SIZE_MAX - (kRawRound - 1)) return false;
    *out = (n + kRawRound - 1) / kRawRound * kRawRound;
    return true;
}

// On failure realloc leaves the old block alive, and w still describes it, so the caller can free
// it or give it back. On success the block may have moved, and earlier pointers into it are dead.
bool reallocate(Writer& w, size_t capacity) {
    void* p = std::realloc(w.data, capacity);
    if (!p) return false;
    w.data = static_cast<uint8_t*>(p);
    w.capacity = capacity;
    return true;
}

// Room for `need` bytes in all: raw buffers to the exact size rounded up, compressed ones by
// doubling.
bool make_room(Writer& w, size_t need) {
    if (need <= w.capacity) return true;
    size_t capacity;
    if (w.raw) {
        if (!round_up(need, &capacity)) return false;
    } else {
        capacity = w.capacity ? w.capacity : kCompressedStart;
        while (capacity < need) {
            // Checked before doubling, so capacity can't wrap to a small number and loop forever.
            // For example, 2 MiB with a need of 5 MiB goes to 4 and then 8 MiB.
            if (capacity > SIZE_MAX / 2) return false;
            capacity *= 2;
        }
    }
    return reallocate(w, capacity);
}

// Appends to the file or the buffer. A failed append leaves the buffer's length as it was, but
// earlier pieces of the same section stay, so a false result means the whole image must be
// dropped.
bool bs_write(Writer& w, const void* bytes, size_t n) {
    if (w.file) return holvan_atomic_file_write(w.file, bytes, n) == 1;
    if (n > SIZE_MAX - w.length || !make_room(w, w.length + n)) return false;
    // memcpy must not be given a null pointer even for zero bytes, hence the test.
    if (n) std::memcpy(w.data + w.length, bytes, n);
    w.length += n;
    return true;
}

// Sixteen bytes: tag, compressed flag and a 64-bit length, in the order read_sections and
// apply_sections take them back. The length is that of the payload as stored; for a compressed
// section this includes its 4-byte size prefix.
void frame_header(uint8_t out[kSectionHeaderBytes], uint32_t tag, uint32_t compressed, uint64_t length) {
    SectionCursor c = SectionCursor::writer(out, kSectionHeaderBytes);
    c.put_u32(tag & 0xFF);
    c.put_u32(compressed);
    c.put_u64(length & 0xFFFFFFFFFFull);
}

bool write_frame(Writer& w, uint32_t tag, uint32_t compressed, uint64_t length) {
    uint8_t h[kSectionHeaderBytes];
    frame_header(h, tag, compressed, length);
    return bs_write(w, h, sizeof h);
}

// Reserves a stored section of `n` bytes at the end of an in-memory raw image and returns where
// its payload goes.
uint8_t* bs_raw_payload(Writer& w, uint32_t tag, uint32_t n) {
    // Subtracting on the right keeps the check itself from overflowing; only after it is the sum
    // below known to fit.
    if (size_t(kSectionHeaderBytes) + n > SIZE_MAX - w.length) return nullptr;
    const size_t need = w.length + kSectionHeaderBytes + n;
    if (need > w.capacity) {
        size_t capacity;
        if (!round_up(need, &capacity) || !reallocate(w, capacity)) return nullptr;
    }
    // Must follow the reallocation, since w.data may have moved. The returned pointer in turn
    // holds only until the buffer next grows, so the payload has to be filled before anything else
    // is appended.
    frame_header(w.data + w.length, tag, 0, n);
    uint8_t* payload = w.data + w.length + kSectionHeaderBytes;
    // The length already counts the payload before it is written. If the caller then fails to fill
    // it, the image holds undefined bytes and must be discarded.
    w.length = need;
    return payload;
}

// Frames one section: compressed (even when that comes out larger) unless the image is raw or the
// payload is short; stored when compression is off or cannot be had.
bool write_section(Writer& w, uint32_t tag, const uint8_t* data, uint64_t length) {
    // The upper limit exists because the inflated size is kept in a 32-bit prefix.
    if (!w.raw && length >= kCompressMin && length <= 0xFFFFFFFFull) {
        const uLong bound = compressBound(uLong(length));
        // compressBound gives zlib's worst case, so compress2 can't run out of room; the 4 extra
        // bytes hold the inflated size, which read_sections reads first to know how much to
        // allocate and then demands as the exact result.
        auto* packed = static_cast<uint8_t*>(std::malloc(size_t(bound) + 4));
        if (packed) {
            SectionCursor::writer(packed, 4).put_u32(uint32_t(length));
            uLongf packed_length = bound;
            if (compress2(packed + 4, &packed_length, data, uLong(length), kCompressLevel) == Z_OK) {
                // Once compression has worked, a failed write is returned at once. Falling through
                // to the stored form would append a second copy behind a partly written first one.
                const bool ok = write_frame(w, tag, 1, uint64_t(packed_length) + 4) &&
                                bs_write(w, packed, size_t(packed_length) + 4);
                std::free(packed);
                return ok;
            }
            std::free(packed);
        }
    }
    return write_frame(w, tag, 0, length) && (length == 0 || bs_write(w, data, size_t(length)));
}

// A section whose payload a module writes: in place in an in-memory raw image, else through a
// scratch buffer.
bool write_module_section(Writer& w, const MachineImageSection& p) {
    // Size 0 is a failure here, not an empty section; optional sections are left out earlier, by
    // build_image. The module must return exactly n, since the frame already promises that many
    // bytes.
    const uint32_t n = p.size ? p.size() : 0;
    if (n == 0 || !p.write) return false;
    if (w.in_memory_raw()) {
        uint8_t* payload = bs_raw_payload(w, p.tag, n);
        return payload && p.write(payload, n) == n;
    }
    auto* scratch = static_cast<uint8_t*>(std::malloc(n));
    if (!scratch) return false;
    const bool ok = p.write(scratch, n) == n && write_section(w, p.tag, scratch, n);
    std::free(scratch);
    return ok;
}

// =================================================================================================
// 3. Sections packed here
// =================================================================================================

// The leading-bit count GTE register 31 (LZCR) answers for register 30 (LZCS).
uint32_t lzcr_of(uint32_t lzcs) {
    // XOR with the sign spread over all bits inverts negative values, so leading ones are counted
    // as leading zeros: 0x0000FFFF and 0xFFFF0000 both give 16. For 0 and 0xFFFFFFFF x becomes 0,
    // for which __builtin_clz is undefined, so 32 is returned directly.
    const uint32_t x = lzcs ^ uint32_t(int32_t(lzcs) >> 31);
    return x == 0 ? 32 : uint32_t(__builtin_clz(x));
}

// The field order is the format and must match unpack_cpu word for word.
void pack_cpu(const CPUState& cpu, uint8_t out[kCpuBytes]) {
    SectionCursor c = SectionCursor::writer(out, kCpuBytes);
    for (uint32_t r : cpu.gpr) c.put_u32(r);
    c.put_u32(cpu.next_pc);
    c.put_u32(cpu.hi);
    c.put_u32(cpu.lo);
    for (uint32_t r : cpu.cop0) c.put_u32(r);
    // Stops before register 31, whose word is computed from register 30 instead, so the stored
    // pair agrees even if gte_data[31] is out of date.
    for (int i = 0; i < 31; ++i) c.put_u32(cpu.gte_data[i]);
    c.put_u32(lzcr_of(cpu.gte_data[30]));
    for (uint32_t r : cpu.gte_ctrl) c.put_u32(r);
}

// Three words. The loader also accepts an 8-byte form without the last one and then takes
// cycles_since_vblank as 0.
void pack_irq(const MachineImageIrq& irq, uint8_t out[kIrqBytes]) {
    SectionCursor c = SectionCursor::writer(out, kIrqBytes);
    c.put_u32(irq.stat);
    c.put_u32(irq.mask);
    c.put_u32(irq.cycles_since_vblank);
}

// Counts, modes, targets, values and remainders back to back: the modes are not 4-byte aligned.
void pack_timers(const MachineImageTimers& t, uint8_t out[kTimersBytes]) {
    SectionCursor c = SectionCursor::writer(out, kTimersBytes);
    for (uint16_t v : t.counts) c.put_u16(v);
    for (uint32_t v : t.modes) c.put_u32(v);
    for (uint16_t v : t.targets) c.put_u16(v);
    for (uint32_t v : t.values) c.put_u32(v);
    for (uint32_t v : t.remainders) c.put_u32(v);
}

// Turns an absolute deadline into a distance: deadline 1000 at clock 940 gives 60, a deadline
// already reached gives 0, and a distance beyond 32 bits is held at 0xFFFFFFFF. Without the first
// test the unsigned subtraction would wrap to a huge wait.
uint32_t cycles_until(uint64_t deadline, uint64_t now) {
    if (deadline <= now) return 0;
    const uint64_t d = deadline - now;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
}

// The timing fields after the bus callbacks; the deadlines become deltas from the clock.
void pack_cpu_timing(const CPUState& cpu, uint64_t now, uint8_t out[kCpuTimingBytes]) {
    SectionCursor c = SectionCursor::writer(out, kCpuTimingBytes);
    c.put_u32(cycles_until(cpu.gte_ready_cycle, now));
    c.put_u32(cycles_until(cpu.muldiv_ready_cycle, now));
    // The table has 33 entries: 32 go as a block and the last as a single byte, and
    // apply_cpu_timing reads them back the same way.
    c.put_bytes(cpu.load_latency_left, 32);
    c.put_u8(cpu.load_latency_left[32]);
    c.put_u8(cpu.latency_reg);
    c.put_u8(cpu.last_load_reg);
    c.put_u8(cpu.pending_load_reg);
    c.put_u32(cpu.pending_load_latency);
}

// An armed load whose value differs from the register's old one is stored; anything else is 36
// zero bytes. False for a pending load no interpreter could have left.
bool pack_load_delay(const MachineImageLoadDelay& d, uint8_t out[kLoadDelayBytes]) {
    std::memset(out, 0, kLoadDelayBytes);
    // A load that wouldn't change the register has no visible delay, so it is stored as not armed.
    // Such a record passes the range checks below unseen, because its fields are never written.
    if (!d.armed || d.value == d.old_value) return true;
    // The same limits load_delay_ok applies to an armed record, so a state the loader would refuse
    // fails the save instead.
    if (d.target < 1 || d.target > 31 || d.age > 1 || (d.next_pc & 3)) return false;
    SectionCursor c = SectionCursor::writer(out, kLoadDelayBytes);
    c.put_u32(d.old_value);
    c.put_u32(d.next_pc);
    // Bytes 8 to 19, which load_delay_ok requires to be zero; target therefore sits at offset 20
    // and the armed flag at 32.
    c.put_zeros(12);
    c.put_u32(d.target);
    c.put_u32(d.value);
    c.put_u32(d.age);
    c.put_u32(1);
    return true;
}

// =================================================================================================
// 4. VRAM
// =================================================================================================

void refresh_mirror_incrementally(const MachineImageHost& h) {
    VramMirror& m = s_mirror;
    const uint16_t* live = h.vram_direct ? h.vram_direct() : nullptr;
    // A host that can't count dirty rows is treated as fully dirty, which leads to a full copy.
    const int rows = h.vram_dirty_rows ? h.vram_dirty_rows() : int(kVramHeight);
    m.last_dirty_rows = uint32_t(rows);
    // Without a direct pointer, single rows can't be fetched, so the host writes the full picture
    // into the mirror.
    if (!live) {
        h.vram_read(m.pixels);
        m.valid = 1;
        m.last_incremental = 0;
        m.last_dirty_rows = kVramHeight;
        if (h.vram_dirty_clear) h.vram_dirty_clear();
        return;
    }
    // The dirty marks only tell what changed since the last clear. They are of use only on top of
    // a valid mirror, so an invalid one is copied whole whatever the row count says.
    if (!m.valid || rows >= int(kVramHeight)) {
        std::memcpy(m.pixels, live, kVramBytes);
        m.valid = 1;
        m.last_incremental = 0;
        m.last_dirty_rows = kVramHeight;
    } else if (rows <= 0) {
        // No row changed since the mirror was last brought up to date, so it is used as it stands.
        m.last_incremental = 1;
    } else if (const uint64_t* mask = h.vram_dirty_mask ? h.vram_dirty_mask() : nullptr) {
        // One bit per row, 64 rows to a word: row 130 is bit 2 of word 2. Clean rows keep their
        // earlier contents in the mirror.
        for (uint32_t r = 0; r < kVramHeight; ++r)
            if ((mask[r >> 6] >> (r & 63)) & 1)
                std::memcpy(m.pixels + size_t(r) * kVramWidth, live + size_t(r) * kVramWidth, kVramRowBytes);
        m.last_incremental = 1;
    } else {
        std::memcpy(m.pixels, live, kVramBytes);
        m.last_incremental = 0;
        m.last_dirty_rows = kVramHeight;
    }
    if (h.vram_dirty_verify && h.vram_dirty_verify()) {
        // The optional self-check reads the full picture and compares it with the mirror. On a
        // mismatch the fresh copy wins and the statistics report a full refresh; if the buffer
        // can't be had, the check is skipped and the save goes on.
        auto* fresh = static_cast<uint16_t*>(std::malloc(kVramBytes));
        if (fresh) {
            h.vram_read(fresh);
            if (std::memcmp(fresh, m.pixels, kVramBytes) != 0) {
                std::fprintf(stderr, "vessik: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                             m.last_dirty_rows, int(m.last_incremental));
                std::memcpy(m.pixels, fresh, kVramBytes);
                m.last_dirty_rows = kVramHeight;
                m.last_incremental = 0;
            }
            std::free(fresh);
        }
    }
    // Cleared only after the copying, because the mask above is still needed until then. From here
    // on the marks describe changes relative to the mirror just made.
    if (h.vram_dirty_clear) h.vram_dirty_clear();
}

// Three ways to the same payload: through the mirror while dirty tracking is on for an in-memory
// raw image, directly into the image, or through a temporary buffer. Only the first updates the
// mirror; the other two leave its pixels and valid flag alone and report a full refresh.
bool write_vram(Writer& w, const MachineImageHost& h) {
    VramMirror& m = s_mirror;
    if (w.in_memory_raw() && h.vram_dirty_tracking && h.vram_dirty_tracking()) {
        refresh_mirror_incrementally(h);
        return write_section(w, kTagVram, reinterpret_cast<const uint8_t*>(m.pixels), kVramBytes);
    }
    m.last_dirty_rows = kVramHeight;
    m.last_incremental = 0;
    // The host writes 16-bit pixels, so the payload must start at an even address. The 16-byte
    // frame keeps the parity of w.length; an odd length, possible after a section of odd size,
    // takes the temporary buffer below.
    if (w.in_memory_raw() && (w.length & 1) == 0) {
        uint8_t* payload = bs_raw_payload(w, kTagVram, kVramBytes);
        if (!payload) return false;
        h.vram_read(reinterpret_cast<uint16_t*>(payload));
        return true;
    }
    auto* pixels = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (!pixels) return false;
    h.vram_read(pixels);
    const bool ok = write_section(w, kTagVram, reinterpret_cast<const uint8_t*>(pixels), kVramBytes);
    std::free(pixels);
    return ok;
}

// =================================================================================================
// 5. Building one image
// =================================================================================================

// One section of the image being built: packed here (no provider) or by a module.
struct Planned {
    // The size is used to leave out or refuse sections and to size the buffer.
    // write_module_section asks the module again when it writes.
    uint32_t tag;
    const MachineImageSection* module;
    uint64_t size;
};

// The loader applies sections in file order, so the order matters: kTagCycles precedes
// kTagCpuTiming, whose deltas apply_cpu_timing adds to the clock it finds. The return-TCB,
// memory-control and IRQ-timing sections, which the loader accepts, are not among those written
// here.
constexpr uint32_t kSectionOrder[] = {kTagCpu,   kTagRam,        kTagScratchpad,  kTagModMemory, kTagIrq,
                                      kTagTimers, kTagCycles,    kTagGpu,         kTagVram,      kTagSpu,
                                      kTagSpuRam, kTagCdrom,     kTagDma,         kTagSio,       kTagMdec,
                                      kTagIcache, kTagDirtyBitmap, kTagGameStarted, kTagSpuCd,   kTagCpuTiming,
                                      kTagCycleScale, kTagLoadDelay, kTagModSnapshot};

// 0 means "not packed here", which sends build_image and capture_sections to the module table. A
// newly packed section needs a case both here and in write_packed.
uint64_t packed_size(uint32_t tag) {
    switch (tag) {
    case kTagCpu: return kCpuBytes;
    case kTagIrq: return kIrqBytes;
    case kTagTimers: return kTimersBytes;
    case kTagVram: return kVramBytes;
    case kTagCpuTiming: return kCpuTimingBytes;
    case kTagLoadDelay: return kLoadDelayBytes;
    default: return 0;
    }
}

// These callbacks are called later without a null test, so a new unguarded call needs its callback
// added here. Others, such as mod_ready or the dirty-row functions, are optional and tested where
// they are used.
bool host_complete(const MachineImageHost& h) {
    return h.flush_cycles && h.service_devices && h.cycle_count && h.irq_get && h.timers_get && h.load_delay_get &&
           h.vram_read && h.mod_capture;
}

bool write_packed(Writer& w, const MachineImageHost& h, const CPUState& cpu, uint32_t tag) {
    // Shared by all cases except VRAM, so kCpuBytes must not be smaller than any other size packed
    // into it.
    uint8_t buf[kCpuBytes];
    switch (tag) {
    case kTagCpu:
        pack_cpu(cpu, buf);
        return write_section(w, tag, buf, kCpuBytes);
    case kTagIrq: {
        MachineImageIrq irq{};
        h.irq_get(&irq);
        pack_irq(irq, buf);
        return write_section(w, tag, buf, kIrqBytes);
    }
    case kTagTimers: {
        MachineImageTimers t{};
        h.timers_get(&t);
        pack_timers(t, buf);
        return write_section(w, tag, buf, kTimersBytes);
    }
    case kTagVram: return write_vram(w, h);
    case kTagCpuTiming:
        pack_cpu_timing(cpu, h.cycle_count(), buf);
        return write_section(w, tag, buf, kCpuTimingBytes);
    case kTagLoadDelay: {
        MachineImageLoadDelay d{};
        h.load_delay_get(&d);
        // A refused load delay fails the whole save before any byte of this section is written.
        return pack_load_delay(d, buf) && write_section(w, tag, buf, kLoadDelayBytes);
    }
    default: return false;
    }
}

bool build_image(Writer& w, const MachineImageHost& h, CPUState& cpu, uint32_t bios_checksum, uint32_t entry_pc,
                 const uint8_t* blob, uint32_t blob_length) {
    // The sections, in the format's order.
    Planned plan[sizeof kSectionOrder / sizeof kSectionOrder[0]];
    uint32_t count = 0;
    for (uint32_t tag : kSectionOrder) {
        Planned p{tag, nullptr, packed_size(tag)};
        if (tag == kTagModSnapshot) {
            // An empty blob leaves the section out, and the header below then gets the plain
            // version. The two must go together: the loader refuses a snapshot in a plain image
            // and a snapshot-version image without one.
            if (blob_length == 0) continue;
            if (!blob) return false;
            p.size = blob_length;
        } else if (p.size == 0) {
            p.module = provider(tag);
            p.size = p.module && p.module->size ? p.module->size() : 0;
            if (p.size == 0) {
                if (tag == kTagModMemory || tag == kTagCycleScale) continue;  // optional: left out
                return false;
            }
        }
        plan[count++] = p;
    }

    // An in-memory raw image is sized exactly first, so it takes one allocation.
    if (w.in_memory_raw()) {
        // Summed in 64 bits and compared with SIZE_MAX afterwards, so the sum can't wrap where
        // size_t has only 32 bits.
        uint64_t total = kHeaderBytes;
        for (uint32_t i = 0; i < count; ++i) total += kSectionHeaderBytes + plan[i].size;
        if (total > SIZE_MAX) return false;
        size_t capacity;
        // A caller's buffer that is already large enough is kept, which lets capture_raw be
        // repeated without allocating.
        if (w.capacity < total && (!round_up(size_t(total), &capacity) || !reallocate(w, capacity))) return false;
    }

    uint8_t header[kHeaderBytes];
    // Nine words in the order parse_header reads them. The section count is taken from the
    // finished plan, which is why planning has to come before the header.
    SectionCursor c = SectionCursor::writer(header, kHeaderBytes);
    c.put_u32(kMagic);
    c.put_u32(blob_length ? kVersionModSnapshot : kVersionPlain);
    c.put_u32(bios_checksum);
    c.put_u32(entry_pc);
    c.put_u32(kCodegenHash);
    c.put_u32(kAbiTag);
    c.put_u32(kCodegenVersion);
    c.put_u32(count & 0xFF);
    c.put_u32(run_layout_cookie());
    if (!bs_write(w, header, kHeaderBytes)) return false;

    for (uint32_t i = 0; i < count; ++i) {
        const Planned& p = plan[i];
        if (p.tag == kTagCycles) h.flush_cycles();  // the clock as it stands when it is stored
        bool ok;
        if (p.module)
            ok = write_module_section(w, *p.module);
        else if (p.tag == kTagModSnapshot)
            ok = write_section(w, p.tag, blob, blob_length);
        else
            ok = write_packed(w, h, cpu, p.tag);
        if (!ok) return false;
    }
    return true;
}

// boot_state_save_to: one image into a writer record.
bool save_to(Writer& w, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    const MachineImageHost* h = s_host;
    if (!h || !host_complete(*h) || !cpu) return false;
    // A mod package may veto a snapshot at this moment.
    if (h->mod_ready && !h->mod_ready()) return false;
    // Time up to date: the pending batch into the clock, device events and the SPU up to it.
    h->flush_cycles();
    // Runs after flush_cycles, so that devices catch up with the flushed clock, and before
    // mod_capture and the section writers, so that they all see the settled state.
    h->service_devices();
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    // The blob becomes this function's to release and must come from malloc. It is freed on every
    // path, including a failed capture that may have set it already; free(nullptr) does nothing.
    if (!h->mod_capture(&blob, &blob_length)) {
        std::free(blob);
        return false;
    }
    const bool ok = build_image(w, *h, *cpu, bios_checksum, entry_pc, blob, blob_length);
    std::free(blob);
    return ok;
}

bool save_file(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    // mod_ready is asked here as well as in save_to, so a vetoed save ends before an atomic update
    // of the file is begun.
    if (!path || !s_host || (s_host->mod_ready && !s_host->mod_ready())) return false;
    Writer w;
    w.file = holvan_atomic_file_begin_update(path, kMachineImageMaxBytes);
    if (!w.file) return false;
    if (!save_to(w, cpu, bios_checksum, entry_pc)) {
        // Once begun, the update must end in exactly one abort or commit.
        holvan_atomic_file_abort(w.file);
        return false;
    }
    return holvan_atomic_file_commit(w.file) == 1;
}

bool save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* length,
                 bool raw) {
    if (!data || !length) return false;
    *data = nullptr;
    *length = 0;
    Writer w;
    w.raw = raw;
    // Only the compressed form gets a buffer up front, as its final size is unknown; build_image
    // sizes the raw one exactly. On success the block passes to the caller, who releases it with
    // free; on failure the caller's pointer stays null.
    if (!raw && !reallocate(w, kCompressedInitial)) return false;
    if (!save_to(w, cpu, bios_checksum, entry_pc)) {
        std::free(w.data);
        return false;
    }
    *data = w.data;
    *length = w.length;
    return true;
}

// The one-shot capture.
char s_capture_path[512];
uint32_t s_capture_checksum;
uint32_t s_capture_entry_pc;

}  // namespace

bool capture_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buffer, size_t* capacity,
                 size_t* length) {
    // Buffer and capacity must be both empty or both set. A set buffer has to come from malloc,
    // because it may be passed to realloc.
    if (!length || !buffer || !capacity || (*buffer == nullptr) != (*capacity == 0)) return false;
    Writer w;
    w.raw = true;
    w.data = *buffer;
    w.capacity = *capacity;
    // The buffer and capacity are handed back even when the save fails, since realloc may have
    // moved the block and the caller's old pointer would be dead. *length changes only on success.
    const bool ok = save_to(w, cpu, bios_checksum, entry_pc);
    *buffer = w.data;
    *capacity = w.capacity;
    if (ok) *length = w.length;
    return ok;
}

// Writes bare frames with no image header, the form apply_sections reads. Unlike save_to it
// neither flushes the clock nor asks mod_ready, so that is up to the caller. With count 0 it
// succeeds with length 0, which apply_sections accepts.
bool capture_sections(const uint32_t* tags, uint32_t count, uint8_t** buffer, size_t* capacity, size_t* length) {
    const MachineImageHost* h = s_host;
    if (!h || !host_complete(*h) || !tags || !buffer || !capacity || !length) return false;
    if ((*buffer == nullptr) != (*capacity == 0)) return false;
    Writer w;
    w.raw = true;
    w.data = *buffer;
    w.capacity = *capacity;
    // Sized exactly first, so a steady stream of saves reuses one allocation.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t n = packed_size(tags[i]);
        if (n == 0) {
            const MachineImageSection* p = provider(tags[i]);
            n = p && p->size ? p->size() : 0;
        }
        // No section is optional here: a tag nobody can size fails the call before the buffer is
        // touched.
        if (n == 0) return false;
        total += kSectionHeaderBytes + n;
    }
    size_t rounded;
    bool ok = total <= SIZE_MAX && (w.capacity >= total || (round_up(size_t(total), &rounded) && reallocate(w, rounded)));
    // A zeroed context stands in for the CPU, so tags that pack CPU registers or CPU timing would
    // not store the machine's real values.
    const CPUState none{};  // no section of a pass reads the context
    for (uint32_t i = 0; ok && i < count; ++i) {
        const MachineImageSection* p = packed_size(tags[i]) ? nullptr : provider(tags[i]);
        ok = p ? write_module_section(w, *p) : write_packed(w, *h, none, tags[i]);
    }
    *buffer = w.data;
    *capacity = w.capacity;
    *length = ok ? w.length : 0;
    return ok;
}

}  // namespace machine_image

using namespace machine_image;

// =================================================================================================
// 6. Entry points
// =================================================================================================

extern "C" {

// Keeps the pointer, not a copy, so the record and its section table must outlive their use.
// Passing null makes later saves and loads fail.
void machine_image_set_host(const MachineImageHost* h) { s_host = h; }
const MachineImageHost* machine_image_host(void) { return s_host; }

void machine_image_resync_after_load(CPUState* cpu) {
    if (s_host && s_host->resync) s_host->resync(cpu);
}

int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    return save_file(cpu, bios_checksum, entry_pc, path) ? 1 : 0;
}

int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* length) {
    return save_buffer(cpu, bios_checksum, entry_pc, data, length, false) ? 1 : 0;
}

int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data,
                               size_t* length) {
    return save_buffer(cpu, bios_checksum, entry_pc, data, length, true) ? 1 : 0;
}

int boot_state_capture_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buffer,
                           size_t* capacity, size_t* length) {
    return capture_raw(cpu, bios_checksum, entry_pc, buffer, capacity, length) ? 1 : 0;
}

int boot_state_write_file_atomic(const char* path, int (*write)(HolvanAtomicFile* file, void* user), void* user) {
    if (!path || !write) return 0;
    HolvanAtomicFile* f = holvan_atomic_file_begin_update(path, kMachineImageMaxBytes);
    if (!f) return 0;
    // The callback reports success with a nonzero value; zero aborts the update.
    if (!write(f, user)) {
        holvan_atomic_file_abort(f);
        return 0;
    }
    return holvan_atomic_file_commit(f);
}

int boot_state_resume_sections_enabled(void) { return 0; }

uint32_t boot_state_last_vram_dirty_rows(void) { return s_mirror.last_dirty_rows; }
uint32_t boot_state_last_vram_incremental(void) { return s_mirror.last_incremental; }

void boot_state_vram_mirror_reset(void) {
    // The pixels stay, but are no longer trusted, so the next tracked save copies the full
    // picture.
    s_mirror.valid = 0;
    s_mirror.last_dirty_rows = kVramHeight;
    s_mirror.last_incremental = 0;
}

void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    // A null path becomes an empty string, which boot_state_trigger_capture takes as not armed.
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
}

int boot_state_trigger_capture(CPUState* cpu) {
    if (!s_capture_path[0]) return 0;
    char path[sizeof s_capture_path];
    // Copied out first, because the next step empties the global that save_file would otherwise be
    // reading from.
    std::memcpy(path, s_capture_path, sizeof path);
    s_capture_path[0] = '\0';  // disarmed whether or not the write succeeds
    return save_file(cpu, s_capture_checksum, s_capture_entry_pc, path) ? 1 : 0;
}

}  // extern "C"
