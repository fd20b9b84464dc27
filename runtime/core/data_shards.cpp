// data_shards.cpp — data-shard recording, replay and the `.dss` files (see data_shards.h).
//
// Index:
//   1. byte space and recording state
//   2. shards in memory
//   3. recording (bus notes)
//   4. enter / return
//   5. files
//   6. statistics
//
// The byte space has 0x800400 positions: RAM offsets 0..0x7FFFFF, then the scratchpad. Three byte
// maps over it (read, written, input value) are allocated on the first recording and cleared page by
// page through the list of pages the recording touched.
#include "runtime/core/data_shards.h"
#include "runtime/core/data_shards_bus.h"
#include "runtime/core/data_shards_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/state/crc32.h"
#include "vessik_byte_order.h"

// Remembers what a guest call read, wrote and returned, so that a later call with the same key,
// arguments and input bytes can be replayed instead of run. Entering a call searches the shards of
// its key and either replays one or arms a recording; the bus notes then fill the byte maps, and
// the matching return turns them into a shard. One recording exists at a time, guarded by
// g_ds_recording, and anything a replay could not reproduce poisons it, so its return discards it.
// Finished shards stay in memory and are also written to the folder when one is set.
extern "C" void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);

namespace {

// ---- 1. byte space and recording state ---------------------------------------------------------

constexpr uint32_t kScratchPos = 0x800000;
constexpr uint32_t kSpaceSize = kScratchPos + PSX_SCRATCHPAD_SIZE;  // 0x800400
constexpr uint32_t kPageShift = 12;
// The last page, 2048, starts at 0x800000 and holds only the 0x400 scratchpad bytes, so loops over
// a page must clamp its end to kSpaceSize.
constexpr uint32_t kPageCount = (kSpaceSize + 0xFFF) >> kPageShift;  // 2049
// Counts first reads and first writes separately, so a byte that is read and later written uses
// two.
constexpr uint32_t kByteBudget = 0x400000;
constexpr uint32_t kReplayChunk = 0x800;
constexpr uint32_t kBuckets = 64;
constexpr int kMaxLoadedKeys = 256;
constexpr size_t kMaxFolder = 1024;
constexpr uint32_t kMagic = 0x31534450;  // "PDS1"
// 8 words of key, cycles and counts (32 bytes), 4 arguments (16) and 19 registers (76) make 124;
// persist and parse_shard must change together with it.
constexpr size_t kHeaderBytes = 124;     // up to the read spans
constexpr int kSavedRegs = 19;           // r1..r15, r24, r25, HI, LO

// The last enumerator is the number of reasons and sizes the counters in Stats.
enum PoisonReason { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonReentry, kPoisonReasons };

int s_enabled = 0;

// Meaningful only while g_ds_recording is set; sp and ra are the entry values by which the
// matching return is recognised.
struct Arm {
    uint32_t key = 0;
    CPUState* ctx = nullptr;
    uint32_t sp = 0;
    uint32_t ra = 0;
    uint32_t args[4] = {};
    uint64_t clock = 0;
    bool poisoned = false;
} s_arm;

// The three maps, allocated together on first use.
uint8_t* s_read = nullptr;
uint8_t* s_written = nullptr;
// Valid only where s_read is set, which is why clear_touched leaves it alone.
uint8_t* s_input = nullptr;
uint8_t s_page_touched[kPageCount] = {};
std::vector<uint32_t> s_pages;
uint32_t s_touched_bytes = 0;

// ---- 2. shards in memory -----------------------------------------------------------------------

struct Span {
    uint32_t pos;
    uint32_t len;
};

// The spans say where bytes belong and the byte vectors hold them back to back: reads {0x100, 2}
// and {0x200, 1} go with 3 input bytes, the third for position 0x200. The span lengths must add up
// to the vector's size, because a replay indexes by them without a further check.
struct Shard {
    Shard* next = nullptr;
    uint32_t key = 0;
    uint32_t args[4] = {};
    uint32_t input_crc = 0;
    std::vector<Span> reads;
    std::vector<uint8_t> input;
    std::vector<Span> writes;
    std::vector<uint8_t> output;
    uint32_t regs[kSavedRegs] = {};
    uint64_t cycles = 0;
    uint32_t replays = 0;
};

Shard* s_bucket[kBuckets] = {};
uint32_t s_loaded_keys[kMaxLoadedKeys];
int s_loaded_count = 0;
char s_folder[kMaxFolder + 1] = {};  // empty: shards stay in memory

struct Stats {
    uint64_t enters, replays, armed, completed, poisoned, mismatches, bytes_replayed, cycles_credited;
    uint32_t shards;
    uint32_t last_key, last_poison_key;
    uint32_t poison[kPoisonReasons];
} s_stats = {};

// Drops the two low bits, then keeps six: key 0x80012344 goes to bucket 17. Different keys share
// buckets, so every search compares the full key too.
uint32_t bucket_of(uint32_t key) { return (key >> 2) & (kBuckets - 1); }

// Takes ownership and links at the front, so a lookup tries the newest shard first.
void insert_shard(Shard* shard) {
    Shard*& head = s_bucket[bucket_of(shard->key)];
    shard->next = head;
    head = shard;
    ++s_stats.shards;
}

bool same_args(const Shard& s, const uint32_t args[4]) { return std::memcmp(s.args, args, sizeof s.args) == 0; }

// The byte of guest memory at a position (callers keep pos inside the byte space).
uint8_t memory_at(uint32_t pos) { return pos < kScratchPos ? g_psx_ram[pos] : g_psx_scratchpad[pos - kScratchPos]; }

// The guest address through which a replay stores a position.
uint32_t address_of(uint32_t pos) { return pos < kScratchPos ? 0x80000000u + pos : PSX_SCRATCHPAD_BASE + (pos - kScratchPos); }

// Registers saved by a shard, in file order.
void save_regs(const CPUState* ctx, uint32_t regs[kSavedRegs]) {
    // r16 to r23 and r26 to r31 are left out, so a replay keeps the caller's values there; this
    // fits the MIPS convention, in which a callee preserves the saved registers, sp and ra.
    for (int r = 1; r <= 15; ++r) regs[r - 1] = ctx->gpr[r];
    regs[15] = ctx->gpr[24];
    regs[16] = ctx->gpr[25];
    regs[17] = ctx->hi;
    regs[18] = ctx->lo;
}

void restore_regs(CPUState* ctx, const uint32_t regs[kSavedRegs]) {
    for (int r = 1; r <= 15; ++r) ctx->gpr[r] = regs[r - 1];
    ctx->gpr[24] = regs[15];
    ctx->gpr[25] = regs[16];
    ctx->hi = regs[17];
    ctx->lo = regs[18];
}

// ---- 3. recording ------------------------------------------------------------------------------

void poison(PoisonReason reason) {
    // The first reason wins, so each recording is counted once. Poisoning does not end the
    // recording: the flag stays up until the matching return.
    if (s_arm.poisoned) return;
    s_arm.poisoned = true;
    ++s_stats.poison[reason];
    ++s_stats.poisoned;
    s_stats.last_poison_key = s_arm.key;
}

bool allocate_maps() {
    if (s_read) return true;
    // The trailing parentheses zero the maps, which the first recording relies on, as no touched
    // pages are listed for it yet.
    s_read = new (std::nothrow) uint8_t[kSpaceSize]();
    s_written = new (std::nothrow) uint8_t[kSpaceSize]();
    s_input = new (std::nothrow) uint8_t[kSpaceSize]();
    if (s_read && s_written && s_input) return true;
    // All three exist or none does, so that testing s_read alone is enough elsewhere.
    delete[] s_read;
    delete[] s_written;
    delete[] s_input;
    s_read = s_written = s_input = nullptr;
    return false;
}

// Costs time by pages touched rather than by the 8 MB space. A flag set without touch_page would
// survive into the next recording.
void clear_touched() {
    for (uint32_t page : s_pages) {
        const uint32_t start = page << kPageShift;
        const uint32_t len = std::min<uint32_t>(1u << kPageShift, kSpaceSize - start);
        std::memset(s_read + start, 0, len);
        std::memset(s_written + start, 0, len);
        s_page_touched[page] = 0;
    }
    s_pages.clear();
    s_touched_bytes = 0;
    s_arm.poisoned = false;
}

void touch_page(uint32_t pos) {
    const uint32_t page = pos >> kPageShift;
    // Keeps each page in the list once; a duplicate would make collect_runs emit its bytes twice.
    if (s_page_touched[page]) return;
    s_page_touched[page] = 1;
    s_pages.push_back(page);
}

// Position of a guest address in the byte space: 1 for RAM or scratchpad, 0 for ROM and above (not
// recorded), -1 for anything else (I/O, mod arenas: the recording cannot be trusted).
int position_of(uint32_t address, uint32_t* pos) {
    const uint32_t phys = address & 0x1FFFFFFF;
    // Tests for a physical address below 8 MB, whichever segment it is seen through. The mask then
    // folds mirrors together, so one byte has one position: with a mask of 0x1FFFFF, 0x80012345
    // and 0xA0212345 both give 0x12345.
    if ((address & 0x1F800000) == 0) {
        *pos = phys & g_psx_ram_mask;
        return 1;
    }
    if (phys >= PSX_SCRATCHPAD_BASE && phys < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE) {
        *pos = kScratchPos + (phys - PSX_SCRATCHPAD_BASE);
        return 1;
    }
    if (phys >= PSX_BIOS_ROM_BASE) return 0;
    return -1;
}

}  // namespace

// The bus's notes arrive through data_shards_bus.cpp.
void ds_record_access(uint32_t address, uint32_t width, bool write) {
    if (!g_ds_recording || s_arm.poisoned || !s_read) return;  // flag raised without an armed recording
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t pos = 0;
        // Each byte is placed on its own, so an access that runs over the edge of a region is
        // judged correctly.
        const int where = position_of(address + i, &pos);
        if (where < 0) {
            poison(kPoisonMmio);
            return;
        }
        if (where == 0) continue;
        if (write) {
            // The value is not needed now: the return takes the final one from memory.
            if (s_written[pos]) continue;
            s_written[pos] = 1;
        } else {
            // A byte the call wrote itself is no input, and a repeated read adds nothing. If the
            // call reads 5, stores 6 there and reads again, the input stays 5 and the output
            // becomes 6.
            if (s_written[pos] || s_read[pos]) continue;
            s_read[pos] = 1;
            // The call has not yet written this byte, so memory still holds the value it had for
            // the call's first read.
            s_input[pos] = memory_at(pos);
        }
        touch_page(pos);
        if (++s_touched_bytes > kByteBudget) {
            poison(kPoisonBudget);
            return;
        }
    }
}

void ds_record_poison_dma() {
    if (g_ds_recording) poison(kPoisonDma);
}

namespace {

// Runs of flagged positions over the touched pages, in position order; runs continue across
// adjacent pages.
template <typename Fn> void collect_runs(const uint8_t* flags, std::vector<Span>& spans, Fn&& take_byte) {
    bool open = false;
    for (uint32_t page : s_pages) {
        const uint32_t start = page << kPageShift;
        const uint32_t end = std::min<uint32_t>(start + (1u << kPageShift), kSpaceSize);
        for (uint32_t pos = start; pos < end; ++pos) {
            if (!flags[pos]) {
                open = false;
                continue;
            }
            // The position check keeps runs apart when untouched pages lie between them. Positions
            // 0xFFE, 0xFFF and 0x1000 give one span {0xFFE, 3}, provided the page list is sorted.
            if (open && spans.back().pos + spans.back().len == pos) {
                ++spans.back().len;
            } else {
                spans.push_back({pos, 1});
                open = true;
            }
            // Called once per flagged position in span order, which keeps the bytes in step with
            // the spans.
            take_byte(pos);
        }
        open = open && end == start + (1u << kPageShift);
    }
}

// ---- 5. files (declared early: enter and return use them) ----------------------------------------

void persist(const Shard& s) {
    // The caller must have set input_crc already, since it becomes part of the file name.
    if (!s_folder[0]) return;
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + 8 * (s.reads.size() + s.writes.size()) + s.input.size() + s.output.size());
    vessik_append_le32(out, kMagic);
    vessik_append_le32(out, s.key);
    // The 64-bit cycle count is stored as two words, low half first.
    vessik_append_le32(out, uint32_t(s.cycles));
    vessik_append_le32(out, uint32_t(s.cycles >> 32));
    vessik_append_le32(out, uint32_t(s.reads.size()));
    vessik_append_le32(out, uint32_t(s.writes.size()));
    vessik_append_le32(out, uint32_t(s.input.size()));
    vessik_append_le32(out, uint32_t(s.output.size()));
    for (uint32_t a : s.args) vessik_append_le32(out, a);
    for (uint32_t r : s.regs) vessik_append_le32(out, r);
    for (const Span& sp : s.reads) vessik_append_le32(out, sp.pos), vessik_append_le32(out, sp.len);
    out.insert(out.end(), s.input.begin(), s.input.end());
    for (const Span& sp : s.writes) vessik_append_le32(out, sp.pos), vessik_append_le32(out, sp.len);
    out.insert(out.end(), s.output.begin(), s.output.end());

    // Written under a temporary name and renamed, so a reader never sees half a file; a file that
    // cannot be written is skipped.
    char name[32];
    std::snprintf(name, sizeof name, "%08X_%08X.dss", s.key, s.input_crc);
    ds_files_write(s_folder, name, out.data(), out.size());
}

// Reads spans from a file image, checking each lies inside the byte space; total length in *bytes.
bool read_spans(const uint8_t* p, uint32_t count, std::vector<Span>& spans, uint64_t* bytes) {
    spans.resize(count);
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Span sp{vessik_le32(p + 8 * i), vessik_le32(p + 8 * i + 4)};
        // Subtracting avoids a wrap: position 0x10 with length 0xFFFFFFFF would add up to 0xF and
        // pass, but is refused here. The position is tested first so that the subtraction cannot
        // go below zero.
        if (sp.len == 0 || sp.pos >= kSpaceSize || sp.len > kSpaceSize - sp.pos) return false;
        spans[i] = sp;
        total += sp.len;
    }
    *bytes = total;
    return true;
}

// Parses and checks one file; null with the reason when it must not be used.
std::unique_ptr<Shard> parse_shard(const uint8_t* p, size_t size, uint32_t key, uint32_t name_crc,
                                   const char** why) {
    // The comma expression stores the reason and yields null, so every refusal leaves a text for
    // load_file to print.
    if (size < kHeaderBytes) return *why = "shorter than its header", nullptr;
    if (vessik_le32(p) != kMagic) return *why = "wrong magic", nullptr;
    if (vessik_le32(p + 4) != key) return *why = "key differs from its name", nullptr;
    auto s = std::make_unique<Shard>();
    s->key = key;
    s->cycles = uint64_t(vessik_le32(p + 8)) | uint64_t(vessik_le32(p + 12)) << 32;
    const uint32_t n_reads = vessik_le32(p + 16), n_writes = vessik_le32(p + 20);
    const uint32_t in_bytes = vessik_le32(p + 24), out_bytes = vessik_le32(p + 28);
    for (int i = 0; i < 4; ++i) s->args[i] = vessik_le32(p + 32 + 4 * i);
    for (int i = 0; i < kSavedRegs; ++i) s->regs[i] = vessik_le32(p + 48 + 4 * i);
    // Every count is bounded by the byte space before any size is computed from it.
    if (n_reads > kSpaceSize || n_writes > kSpaceSize || in_bytes > kSpaceSize || out_bytes > kSpaceSize)
        return *why = "counts out of range", nullptr;
    // Computed in 64 bits and compared for equality, so the reads below stay inside the image. One
    // read span of 4 bytes and one write span of 2 give 124 + 8 + 4 + 8 + 2 = 146.
    const uint64_t expected = kHeaderBytes + 8ull * n_reads + in_bytes + 8ull * n_writes + out_bytes;
    if (size != expected) return *why = "length does not match its counts", nullptr;
    size_t at = kHeaderBytes;
    uint64_t total = 0;
    // The span lengths must sum to the byte count, or a replay would index past the end of the
    // input.
    if (!read_spans(p + at, n_reads, s->reads, &total) || total != in_bytes)
        return *why = "bad read spans", nullptr;
    at += 8ull * n_reads;
    s->input.assign(p + at, p + at + in_bytes);
    at += in_bytes;
    if (!read_spans(p + at, n_writes, s->writes, &total) || total != out_bytes)
        return *why = "bad write spans", nullptr;
    at += 8ull * n_writes;
    s->output.assign(p + at, p + at + out_bytes);
    s->input_crc = crc32_compute(s->input.data(), s->input.size());
    if (s->input_crc != name_crc) return *why = "input bytes do not match the checksum in its name", nullptr;
    return s;
}

bool already_held(const Shard& s) {
    for (const Shard* h = s_bucket[bucket_of(s.key)]; h; h = h->next)
        if (h->key == s.key && h->input_crc == s.input_crc && same_args(*h, s.args)) return true;
    return false;
}

// The input checksum in a name "%08X_%08X.dss" of the key's files.
bool parse_name(const char* name, uint32_t key, uint32_t* crc) {
    // Eight hex digits, an underscore, eight more and the extension make 21 characters.
    if (std::strlen(name) != 21 || name[8] != '_' || std::strcmp(name + 17, ".dss") != 0) return false;
    char want[10];
    std::snprintf(want, sizeof want, "%08X_", key);
    if (std::strncmp(name, want, 9) != 0) return false;
    uint32_t v = 0;
    for (int i = 9; i < 17; ++i) {
        const char c = name[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v << 4 | uint32_t(d);
    }
    *crc = v;
    return true;
}

// One file of ds_load_key's folder scan.
void load_file(const char* name, const uint8_t* data, size_t size, void* user) {
    const uint32_t key = *static_cast<const uint32_t*>(user);
    uint32_t name_crc = 0;
    if (!parse_name(name, key, &name_crc)) return;
    const char* why = nullptr;
    std::unique_ptr<Shard> shard = parse_shard(data, size, key, name_crc, &why);
    if (!shard) {
        std::fprintf(stderr, "vessik: data shard %s ignored: %s\n", name, why);
        return;
    }
    // Keys beyond the remembered ones are read again on every call: keep one copy of each shard.
    if (!already_held(*shard)) insert_shard(shard.release());
}

}  // namespace

extern "C" {

void ds_init(const char* cache_root, const char* game_id) {
    if (!cache_root || !game_id) return;
    if (!ds_files_make_folder(cache_root, game_id, s_folder, sizeof s_folder))
        std::fprintf(stderr, "vessik: data shards: cache folder path too long, shards stay in memory\n");
}

// Turning it off stops lookups and new recordings, but one already armed still finishes at its
// return.
void ds_set_enabled(int on) { s_enabled = on; }

// Device registers lie outside the recorded bytes, so a replay could neither check nor repeat the
// access.
void ds_note_mmio(uint32_t, uint32_t) {
    if (g_ds_recording) poison(kPoisonMmio);
}
// After a switch, another thread's accesses would be mixed into this call's recording.
void ds_note_thread_switch(uint32_t, uint32_t) {
    if (g_ds_recording) poison(kPoisonThread);
}

// ---- 4. enter / return -----------------------------------------------------------------------------

int psx_datashard_enter(CPUState* ctx, uint32_t key) {
    // Returning 0 means the call has to run as usual; 1 means its effects are in place and next_pc
    // holds the return address.
    if (!s_enabled || !ctx) return 0;
    ++s_stats.enters;
    s_stats.last_key = key;
    if (g_ds_recording) {
        // A call of another key in the same context simply becomes part of the outer recording.
        // Meeting the same key again, or another context, spoils it.
        if (key == s_arm.key || ctx != s_arm.ctx) poison(kPoisonReentry);
        return 0;
    }
    const uint32_t args[4] = {ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7]};
    // Must come before the search, so that shards from files take part in it.
    ds_load_key(key);
    for (Shard* s = s_bucket[bucket_of(key)]; s; s = s->next) {
        if (s->key != key || !same_args(*s, args)) continue;
        bool match = true;
        size_t at = 0;
        for (const Span& sp : s->reads) {
            for (uint32_t i = 0; i < sp.len && match; ++i) {
                const uint32_t pos = sp.pos + i;
                // A RAM position beyond the RAM in use cannot match what was recorded.
                match = (pos >= kScratchPos || pos < g_psx_ram_size) && memory_at(pos) == s->input[at + i];
            }
            if (!match) break;
            at += sp.len;
        }
        if (!match) {
            // Counts shards tried, not calls: one call may add several before a later shard
            // matches.
            ++s_stats.mismatches;
            continue;
        }

        // All input has been checked by now, so a shard that fails to match has changed no guest
        // memory.
        ++s->replays;
        ++s_stats.replays;
        at = 0;
        for (const Span& sp : s->writes) {
            for (uint32_t i = 0; i < sp.len; ++i) psx_write_byte(address_of(sp.pos + i), s->output[at + i]);
            if (sp.pos < kScratchPos) {
                // A span can run from the end of RAM into the scratchpad positions, and only its
                // RAM part is marked: position 0x7FFFF0 with length 0x20 marks 0x10 bytes.
                const uint32_t ram_len = std::min(sp.len, kScratchPos - sp.pos);
                dirty_ram_mark_executable_range(sp.pos, ram_len);
            }
            at += sp.len;
        }
        // Memory and registers are complete before time advances, so an interrupt taken in the
        // loop below sees the state after the call and resumes at its return address.
        restore_regs(ctx, s->regs);
        s_stats.bytes_replayed += s->output.size();
        // Time passes in steps with an interrupt check after each, so that a long call does not
        // hold interrupts back: 5000 cycles go as 2048, 2048 and 904.
        for (uint64_t left = s->cycles; left > 0;) {
            const uint32_t chunk = uint32_t(std::min<uint64_t>(left, kReplayChunk));
            psx_advance_cycles(chunk);
            psx_check_interrupts_at(ctx, ctx->gpr[31]);
            left -= chunk;
        }
        s_stats.cycles_credited += s->cycles;
        ctx->next_pc = ctx->gpr[31];
        return 1;
    }

    // Without the maps the call just runs unrecorded.
    if (!allocate_maps()) return 0;
    clear_touched();
    s_arm.key = key;
    s_arm.ctx = ctx;
    s_arm.sp = ctx->gpr[29];
    s_arm.ra = ctx->gpr[31];
    std::memcpy(s_arm.args, args, sizeof args);
    s_arm.clock = psx_get_cycle_count();
    ++s_stats.armed;
    // Raised last, when the maps and s_arm are ready for the bus notes.
    g_ds_recording = 1;
    return 0;
}

void psx_datashard_ret(CPUState* ctx) {
    // Returns with another context, sp or ra are passed over, such as those of calls made inside
    // the recorded one.
    if (!g_ds_recording || ctx != s_arm.ctx || ctx->gpr[29] != s_arm.sp || ctx->gpr[31] != s_arm.ra) return;
    g_ds_recording = 0;
    if (!s_arm.poisoned) {
        // Pages are listed in the order they were touched; collect_runs needs them ascending to
        // join neighbours.
        std::sort(s_pages.begin(), s_pages.end());
        auto shard = std::make_unique<Shard>();
        shard->key = s_arm.key;
        std::memcpy(shard->args, s_arm.args, sizeof shard->args);
        collect_runs(s_read, shard->reads, [&](uint32_t pos) { shard->input.push_back(s_input[pos]); });
        // Inputs are the values saved at first read, while outputs are read from memory now, so
        // only the last value stored to a byte is kept.
        collect_runs(s_written, shard->writes, [&](uint32_t pos) { shard->output.push_back(memory_at(pos)); });
        save_regs(ctx, shard->regs);
        shard->cycles = psx_get_cycle_count() - s_arm.clock;
        shard->input_crc = crc32_compute(shard->input.data(), shard->input.size());
        ++s_stats.completed;
        persist(*shard);
        insert_shard(shard.release());
    }
    // Runs for poisoned recordings too, which drops them and lowers the poisoned mark.
    clear_touched();
}

// ---- 5. files --------------------------------------------------------------------------------------

void ds_load_key(uint32_t key) {
    for (int i = 0; i < s_loaded_count; ++i)
        if (s_loaded_keys[i] == key) return;
    // The key is remembered even when no folder is set, so ds_init has to run before the first
    // call of a key for that key's files to be found.
    if (s_loaded_count < kMaxLoadedKeys) s_loaded_keys[s_loaded_count++] = key;
    if (!s_folder[0]) return;
    char prefix[10];
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    // A file larger than any valid shard could be is refused without reading it all.
    const size_t limit = kHeaderBytes + 2 * (8ull * kSpaceSize + kSpaceSize);
    ds_files_each(s_folder, prefix, limit, load_file, &key);
}

// ---- 6. statistics ---------------------------------------------------------------------------------

void ds_stats_json(char* buf, int size) {
    if (!buf || size <= 0) return;
    // Writes members without enclosing braces, for the caller to place in an object, and cuts the
    // text off if the buffer is too small. The re-entry count appears as poison_stale.
    std::snprintf(buf, size_t(size),
                  "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
                  "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
                  "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
                  "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
                  s_enabled, (unsigned long long)s_stats.enters, (unsigned long long)s_stats.replays,
                  (unsigned long long)s_stats.armed, (unsigned long long)s_stats.completed,
                  (unsigned long long)s_stats.poisoned, (unsigned long long)s_stats.mismatches, s_stats.shards,
                  (unsigned long long)s_stats.bytes_replayed, (unsigned long long)s_stats.cycles_credited,
                  g_ds_recording, s_stats.last_key, s_stats.last_poison_key, s_stats.poison[kPoisonMmio],
                  s_stats.poison[kPoisonDma], s_stats.poison[kPoisonThread], s_stats.poison[kPoisonBudget],
                  s_stats.poison[kPoisonReentry]);
}

}  // extern "C"
