// hashed_pack_internal.h — the Hashed-layout pack's object and the pieces its operations are built
// from: key rules and names, VRAM hashing, the candidate test and match order of draw matching, the
// cloning of tracked sources onto a reloaded pack, and the text routines of its readers. Shared by
// the pack's source files and its tests; nothing else includes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/textures/hashed_pack.h"

namespace hashed_pack {

constexpr uint32_t kVramW = 1024, kVramH = 512;
constexpr uint64_t kVramWords = uint64_t(kVramW) * kVramH;
constexpr size_t kNameCapacity = 192;    // a canonical name is shorter than this
constexpr size_t kNotesLimit = 2047;     // notes stop growing once longer than this
constexpr size_t kMaxMatches = 256;      // matches one draw may collect before it overflows

// A VRAM rectangle in halfwords (x, width) and rows (y, height).
struct Rect {
    int32_t x, y, width, height;
};

// How draws sampled a source, kept for dumping: the sampled area relative to the source, the
// palette in use and the draw's texture page and mode.
struct Usage {
    Rect rect;
    uint16_t palette[256];
    uint64_t palette_hash;
    uint16_t palette_count, clut_x, clut_y, page_x, page_y;
    uint8_t mode, semi_transparent;
};

// One tracked VRAM area: its halfwords as captured, row after row, and their hash.
struct Source {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<Usage> usages;
    HashedTexturePack* pack = nullptr;
    uint8_t kind = 0;          // 0 an upload or copy, 1 a whole texture page
    uint8_t drawn = 0;         // a draw has sampled it
    uint8_t dump_pending = 0;  // its usage records wait to be written as dumps
};

// A decoded replacement image, RGBA8 rows top to bottom; shared so that callers keep it after the
// pack drops it.
struct Image {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

// A live VRAM area that still holds what a source captured; `splits` counts the partial overwrites
// that cut it out of a larger upload.
struct Upload {
    std::shared_ptr<Source> source;
    Rect rect;
    uint32_t splits = 0;
};

// A whole texture page captured for page dumps, with the palette it was drawn with.
struct PageSource {
    std::shared_ptr<Source> source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

// An upload that a tracked copy writes into: captured again when the copy ends.
struct PendingCopy {
    Rect capture, upload;
    uint32_t splits = 0;
};

// The texpage entries of one replaced region of a page, by texture hash.
struct PageRegion {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;
};

// A page region hashed for an earlier draw, valid until VRAM under it is written.
struct RegionHash {
    Rect rect;
    uint64_t hash = 0;
    const uint16_t* vram = nullptr;
};

// One remembered answer of draw matching.
struct MatchCache {
    HdTextureDrawQuery query{};
    uint32_t semi_transparent = 0;
    int32_t result = 0;
    std::vector<HashedTextureMatch> matches;
};

// One PNG the worker writes: the final path and the image.
struct Dump {
    std::filesystem::path target;
    std::shared_ptr<Image> image;
};

// The dump names already handed to the writer (at most 8192, oldest forgotten first); shared by the
// packs a reload makes over the same folder.
struct DumpHistory {
    std::unordered_map<std::string, uint64_t> names;
    std::deque<std::string> order;
};

struct Decode {
    uint32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string file;
    std::shared_ptr<Image> image;
    uint64_t last_use = 0;
    bool pinned = false;
};

// The pack's one worker thread (decoding and dumping) and what it shares, under `mutex`.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, Decode> decodes;
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dumps;
    std::thread thread;
    uint64_t decode_budget = 64ull << 20;
    uint64_t decoded_bytes = 0;
    uint64_t dump_bytes = 0;
    uint64_t use_clock = 0;
    uint64_t decoded_count = 0;
    uint64_t evicted_count = 0;
    uint64_t pinned_count = 0;
    bool stopping = false;
    bool busy = false;  // the writer holds a dump job
    std::string error;  // the writer's first failure (a dump it could not write)
};

// Texture hash -> entry positions in the order added: the texupload index of one mode. Every
// fresh draw looks its tracked uploads up here, so it is an open-addressed table of the hashes
// (linear probing, at most half full) rather than a chained map, whose division and node hops
// cost more than the rest of the lookup.
struct PositionIndex {
    void add(uint64_t hash, uint32_t position);
    // The positions filed under `hash`, or null.
    const std::vector<uint32_t>* find(uint64_t hash) const {
        if (slots.empty()) return nullptr;
        const size_t mask = slots.size() - 1;
        for (size_t i = spread(hash) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (!slot.list) return nullptr;
            if (slot.hash == hash) return &lists[slot.list - 1];
        }
    }
    // Number of distinct hashes.
    size_t size() const { return lists.size(); }

    struct Slot {
        uint64_t hash = 0;
        uint32_t list = 0;  // position in `lists` + 1; 0 marks a free slot
    };
    std::vector<Slot> slots;  // a power of two in size, or empty
    std::vector<std::vector<uint32_t>> lists;

    // Mixes the hash's bits into its low ones (the finaliser of MurmurHash3), so that names chosen
    // with equal low bits do not all probe one run of slots.
    static size_t spread(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return size_t(h ^ (h >> 33));
    }
};

struct Entry {
    HashedTextureKey key;
    std::string file;  // UTF-8 path of the image
    bool ambiguous = false;
};

// The options a pack has when its config.yaml does not name them.
HashedTexturePackConfig default_config();

}  // namespace hashed_pack

struct HashedTexturePack {
    std::string root;  // UTF-8, absolute and lexically normal
    std::string notes;
    std::string info_text;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    // The index, fixed once creation returns: entries in the order added, texupload entries by
    // texture hash and texpage entries by replaced region, per mode; canonical name to position.
    std::vector<hashed_pack::Entry> entries;
    hashed_pack::PositionIndex upload_index[3];
    std::map<uint64_t, hashed_pack::PageRegion> page_index[3];
    std::unordered_map<std::string, uint32_t> entry_names;
    // Tracking, owned by the thread that reports VRAM writes and draws.
    std::vector<hashed_pack::Upload> uploads;
    std::vector<hashed_pack::PageSource> page_sources;
    std::deque<std::shared_ptr<hashed_pack::Source>> sources;
    std::vector<hashed_pack::PendingCopy> pending_copies;
    bool copy_active = false;
    // Matching caches, same thread.
    std::deque<hashed_pack::RegionHash> region_hashes;
    std::deque<hashed_pack::MatchCache> match_cache;
    std::string last_error;  // the tracking and dump bookkeeping's last error
    std::shared_ptr<hashed_pack::DumpHistory> dump_history = std::make_shared<hashed_pack::DumpHistory>();
    uint32_t draw_count = 0;
    std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    HashedTexturePackConfig options = hashed_pack::default_config();
    uint64_t usage_count = 0;
    uint64_t snapshot_budget = 64ull << 20;
    uint64_t hash_cache_entries = 256;
    uint64_t snapshot_bytes = 0;
    uint64_t dumps_queued = 0;
    uint64_t revision = 1;
    uint64_t note_count = 0;
    uint64_t ambiguous_count = 0;
    bool budget_noted = false;
    hashed_pack::Worker worker;

    // Stops and joins the worker when it was started.
    ~HashedTexturePack();
};

namespace hashed_pack {

// ---- Keys and names ----
// Texels per VRAM halfword of a mode (4, 2, 1), 0 for an unknown mode.
uint32_t texel_scale(uint32_t mode);
bool valid_key(const HashedTextureKey& key);
// The canonical name of a valid key without extension; empty for an invalid key or a name that
// would not fit in kNameCapacity characters.
std::string stem(const HashedTextureKey& key);
// ".png", ".jpg", ".jpeg" or ".webp", in any ASCII case.
bool image_extension(std::string_view path);

// ---- Hashing ----
// The hash of a rectangle of a source's captured halfwords, relative to its origin; the caller keeps
// the rectangle inside the source.
uint64_t snapshot_hash(const Source& source, const Rect& rect);
// The VRAM rectangle holding a draw's texels; false for a query that cannot be placed.
bool query_rect(const HdTextureDrawQuery* query, Rect* out);
// Whether a key's palette matches the palette at the draw's CLUT (always for a 15-bit key whose
// palette hash is 0).
bool palette_matches(const HdTextureDrawQuery& query, const HashedTextureKey& key);

// ---- Queries ----
void note(HashedTexturePack& pack, std::string_view text);

// The matches of one draw as they are collected.
struct MatchList {
    std::vector<HashedTextureMatch> matches;
    bool overflow = false;
};
// Tests entry `index` (0-based) for a draw: (a, b) is where the entry's sub-rectangle starts in page
// texels, `area` the VRAM rectangle of the source area through which it was found.
void consider_candidate(const HashedTexturePack& pack, const HdTextureDrawQuery& query, size_t index, int32_t a,
                        int32_t b, const Rect& area, MatchList& list);
// Page-named first, then larger full area, lower entry number, lower covered y, lower covered x;
// matches equal under all of these keep the order they were found in.
void sort_matches(std::vector<HashedTextureMatch>& matches);

// Sources already cloned onto the reloaded pack, by the old source.
using CloneMemo = std::unordered_map<const Source*, std::shared_ptr<Source>>;
// The clone of `old` on pack `to` (made once per old source and appended to its sources), adding its
// halfword bytes and usage records to the totals when it is new.
std::shared_ptr<Source> clone_source(const std::shared_ptr<Source>& old, HashedTexturePack& to, CloneMemo& memo,
                                     uint64_t& bytes, uint64_t& records);

// ---- Tracking ----
// A snapshot of a whole texture page for page dumps (a source of kind 1), or null.
std::shared_ptr<Source> capture_page(HashedTexturePack& pack, const Rect& page, const uint16_t* vram);

// ---- Dumping ----
// Writes the dumps a source's usage records hold before the source goes away (`checkpoint` keeps the
// records); false when they could not be written.
bool finalize_source(HashedTexturePack& pack, Source& source, bool checkpoint);
// Starts the pack's worker thread unless it runs; under the worker's mutex.
void start_worker(Worker& w);
// Writes one dump job (on the worker thread, without the worker's lock); false with the message.
bool write_dump(const Dump& job, std::string& error);

// ---- Text ----
std::string trim(std::string_view text);
std::string unquote(std::string_view text);
// Digits of `base` (16 or 10) only, no sign or prefix, the value within 64 bits; `out` is
// meaningful only on success.
bool number(std::string_view text, uint64_t& out, int base = 16);
// A whole decimal 16-bit number.
bool number16(std::string_view text, uint16_t& out);
// "<w>x<h>" with a lower-case x, both sides decimal 16-bit numbers other than 0.
bool dimensions(std::string_view text, uint16_t& w, uint16_t& h);

}  // namespace hashed_pack
