// fmv_hd.cpp — high-definition movie frames (see fmv_hd.h).
//
// Sections: the index files and the movie list; the picture signature and the search; the frame
// ring and its workers; the lookup; shutdown and the counters.
//
// The presenting thread owns the movies and the tracking state; one mutex guards the frame ring,
// its byte budget, its clock and the output copy, which the six workers share. Files are read and
// decoded outside the lock, and a worker checks again afterwards that its slot still holds the same
// request, so a slot reused meanwhile is never overwritten. Nothing is printed: a missing or broken
// folder, list, index or frame simply leaves that part out.
#include "runtime/gpu/textures/fmv_hd.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// The decoder stays private to this file, so other users of stb_image link beside it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "runtime/config/env/env_record.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/thread.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxMovies = 16;
constexpr int kRingSlots = 32;
constexpr int kWorkers = 6;
constexpr int kPrefetch = 28;
constexpr size_t kMaxPath = 1024;
constexpr uint64_t kMaxFileBytes = 64ull << 20;
constexpr uint64_t kIndexBudget = 64ull << 20;
constexpr uint64_t kDecodedBudget = 256ull << 20;
constexpr int kMaxFrameSide = 8192;
constexpr int kTrackingThreshold = 14, kFullThreshold = 9;
constexpr int kAbandonDistance = 27, kGoodDistance = 4;
constexpr double kGuestCyclesPerSecond = 33868800.0;

// ---- Index files and the movie list ----

struct IndexHeader {
    uint32_t entry_count, sig_w, sig_h, frames_per_entry, rate_num, rate_den, crop_w, crop_h, ref_w, ref_h;
    int32_t crop_x, crop_y, lba_lo, lba_hi;
};

struct Movie {
    std::string dir;
    IndexHeader h{};
    std::vector<uint8_t> sigs;  // entry_count x sig_w x sig_h
    std::vector<uint32_t> lba;  // first sector of each entry (version 3)
    bool has_lba = false;
    int32_t dy = 0;  // vertical offset of the picture, in reference pixels
};

enum SlotState : int32_t { kEmpty = 0, kQueued = 1, kReady = 2, kFailed = 3, kLoading = 4 };

struct Slot {
    int32_t movie = -1, frame = -1;
    int32_t state = kEmpty;
    uint8_t* image = nullptr;  // stb_image's RGBA
    int32_t width = 0, height = 0;
    uint64_t clock = 0;
    uint64_t bytes = 0;
};

struct Timeline {
    uint64_t guest_cycle, frame, epoch, stream_generation;
    int32_t stream_lba, delivered_lba;
    uint32_t decode_serial;
};

constexpr Timeline kNoTimeline{0, 0, 0, 0, -1, -1, 0};

struct State {
    bool init = false, enabled = false;
    std::vector<Movie> movies;
    uint64_t index_bytes = 0;

    std::mutex mutex;
    std::condition_variable wake;
    Slot ring[kRingSlots];
    uint64_t decoded_bytes = 0;
    uint64_t clock = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::vector<uint8_t> shown;
    int32_t shown_w = 0, shown_h = 0;
    uint64_t serial = 0;

    bool have_timeline = false;
    Timeline last = kNoTimeline;
    int32_t cur_movie = -1, cur_src = -1;
    uint64_t cur_since = 0;
    int32_t shown_movie = -1, shown_frame = -1;
    uint64_t queries = 0, hd_frames = 0, misses = 0;
    int32_t dbg_best = -1, dbg_frame = -1, dbg_src_w = -1, dbg_src_h = -1;
};

// Kept for the life of the process: a worker may still run when the process leaves through exit.
PlatformNeverDestroyed<State> g_state_holder;
State& s = g_state_holder.value;

// The whole file, when it is 1 byte to 64 MiB long.
bool read_file(const std::string& path, std::string& out) {
    std::error_code ec;
    const fs::path p = platform_path_from_utf8(path);
    const uintmax_t size = fs::file_size(p, ec);
    if (ec || size < 1 || size > kMaxFileBytes) return false;
    return platform_file_read_all(p, out) && !out.empty() && out.size() <= kMaxFileBytes;
}

bool load_index(const std::string& dir, Movie& m) {
    std::string file;
    if (!read_file(dir + "/index.bin", file)) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(file.data());
    const uint64_t size = file.size();
    if (size < 56) return false;
    const bool v3 = std::memcmp(b, "FMVHD003", 8) == 0;
    const bool v2 = std::memcmp(b, "FMVHD002", 8) == 0 && vessik_env_record().gpu.fmv_hd_legacy.on;
    if (!v3 && !v2) return false;
    if (v3 && size < 64) return false;
    const uint64_t header = v3 ? 64 : 56;
    IndexHeader& h = m.h;
    h.entry_count = vessik_le32(b + 8);
    h.sig_w = vessik_le32(b + 12);
    h.sig_h = vessik_le32(b + 16);
    h.frames_per_entry = vessik_le32(b + 20);
    h.rate_num = vessik_le32(b + 24);
    h.rate_den = vessik_le32(b + 28) ? vessik_le32(b + 28) : 1;
    h.crop_w = vessik_le32(b + 32);
    h.crop_h = vessik_le32(b + 36);
    h.ref_w = vessik_le32(b + 40);
    h.ref_h = vessik_le32(b + 44);
    h.crop_x = int32_t(vessik_le32(b + 48));
    h.crop_y = int32_t(vessik_le32(b + 52));
    h.lba_lo = v3 ? int32_t(vessik_le32(b + 56)) : 0;
    h.lba_hi = v3 ? int32_t(vessik_le32(b + 60)) : 0;
    if (h.entry_count < 1 || h.sig_w < 1 || h.sig_w > 64 || h.sig_h < 1 || h.sig_h > 64) return false;
    if (h.frames_per_entry < 1 || h.frames_per_entry > (1u << 30) - 1 ||
        uint64_t(h.frames_per_entry) * h.entry_count >= 0x7FFFFFE0ull)
        return false;
    if (h.crop_w > 8192 || h.crop_h > 8192 || h.ref_w > 8192 || h.ref_h > 8192) return false;
    if (h.crop_x < -1 || h.crop_x > 8192 || h.crop_y < -1 || h.crop_y > 8192) return false;
    if (v3 && (h.lba_lo < 0 || h.lba_hi < h.lba_lo)) return false;
    // Sizes in 64 bits: every factor is below 2^32, the signature product below 2^44.
    const uint64_t sig_bytes = uint64_t(h.entry_count) * h.sig_w * h.sig_h;
    const uint64_t lba_bytes = v3 ? uint64_t(h.entry_count) * 4 : 0;
    if (sig_bytes > kMaxFileBytes - header) return false;
    const uint64_t total = header + sig_bytes + lba_bytes;
    if (total > size || total > kMaxFileBytes) return false;
    if (s.index_bytes + sig_bytes + lba_bytes > kIndexBudget) return false;
    m.sigs.assign(b + header, b + header + sig_bytes);
    if (v3) {
        m.lba.resize(h.entry_count);
        const uint8_t* t = b + header + sig_bytes;
        for (uint32_t i = 0; i < h.entry_count; ++i) {
            m.lba[i] = vessik_le32(t + 4 * i);
            if (m.lba[i] > 0x40000000u || (i && m.lba[i] <= m.lba[i - 1])) return false;
        }
    }
    m.has_lba = v3;
    m.dir = dir;
    s.index_bytes += sig_bytes + lba_bytes;
    return true;
}

std::string movie_root() {
    if (const char* env = vessik_env_record().gpu.fmv_hd_dir.value_or(nullptr))
        return std::strcmp(env, "0") == 0 ? std::string() : std::string(env);
    char* base = SDL_GetBasePath();
    if (!base) return {};
    std::string root = std::string(base) + "fmv_hd";
    SDL_free(base);
    return root;
}

bool listed_name_ok(const std::string& line) {
    if (line.empty() || line[0] == '#' || line == "." || line == "..") return false;
    return line.find_first_of("/\\:") == std::string::npos;
}

void load_movies(const std::string& root) {
    std::string list;
    if (!read_file(root + "/liste.txt", list)) return;
    size_t at = 0;
    while (at < list.size() && int(s.movies.size()) < kMaxMovies) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!listed_name_ok(line)) continue;
        const std::string dir = root + "/" + line;
        if (dir.size() >= kMaxPath) continue;
        Movie m;
        if (load_index(dir, m)) s.movies.push_back(std::move(m));
    }
}

// ---- The picture signature and the search ----

struct Picture {
    const uint32_t* pixels;
    int stride, width, height;
};

struct Area {
    int x0, cw, ch;
    int64_t base, rh;
};

Area compared_area(const Movie& m, const Picture& p) {
    const IndexHeader& h = m.h;
    Area a{};
    const int64_t rw = h.ref_w ? h.ref_w : p.width;
    a.rh = h.ref_h ? h.ref_h : p.height;
    int64_t cw = p.width * int64_t(h.crop_w) / rw, ch = p.height * int64_t(h.crop_h) / a.rh;
    if (cw < 1 || cw > p.width) cw = p.width;
    const bool whole_height = ch < 1 || ch > p.height;
    if (whole_height) ch = p.height;
    int64_t x0 = h.crop_x >= 0 ? p.width * int64_t(h.crop_x) / rw : (p.width - cw) / 2;
    if (x0 + cw > p.width) x0 = p.width - cw;
    a.x0 = int(x0);
    a.cw = int(cw);
    a.ch = int(ch);
    // Centred on the compared height; an area of the whole height (crop_h 0 among them) centres at
    // the top, else it would start half a picture down and never fit.
    a.base = h.crop_y >= 0 ? h.crop_y : whole_height ? 0 : (a.rh - int64_t(h.crop_h)) / 2;
    return a;
}

// The truncated mean luma of each cell of the area whose top row is y0.
void signature(const Movie& m, const Picture& p, const Area& a, int y0, uint8_t* out) {
    const int sw = int(m.h.sig_w), sh = int(m.h.sig_h);
    int col_start[65];
    for (int cx = 0; cx <= sw; ++cx) col_start[cx] = a.x0 + int(int64_t(cx) * a.cw / sw);
    // 64-bit: one cell of a large picture can hold more than 2^32 / 255 pixels.
    uint64_t sums[64];
    for (int cy = 0; cy < sh; ++cy) {
        const int r0 = y0 + int(int64_t(cy) * a.ch / sh), r1 = y0 + int(int64_t(cy + 1) * a.ch / sh);
        std::memset(sums, 0, sizeof sums);
        for (int y = r0; y < r1; ++y) {
            const uint32_t* row = p.pixels + size_t(y) * size_t(p.stride);
            for (int cx = 0; cx < sw; ++cx) {
                uint32_t sum = 0;
                for (int x = col_start[cx]; x < col_start[cx + 1]; ++x) {
                    const uint32_t px = row[x];
                    sum += (77 * ((px >> 16) & 0xFF) + 150 * ((px >> 8) & 0xFF) + 29 * (px & 0xFF)) >> 8;
                }
                sums[cx] += sum;
            }
        }
        for (int cx = 0; cx < sw; ++cx) {
            const uint64_t count = uint64_t(col_start[cx + 1] - col_start[cx]) * uint64_t(r1 - r0);
            out[cy * sw + cx] = count ? uint8_t(sums[cx] / count) : 0;
        }
    }
}

struct Best {
    int dist = INT_MAX;
    int entry = -1;
    int32_t offset = 0;
};

// The movie's closest entry among [first, last] at the given offsets, within the timeline's sector.
Best search_movie(Movie& m, const Picture& p, const Timeline& t, int first, int last, const int32_t* offsets,
                  int noffsets) {
    Best best;
    const Area a = compared_area(m, p);
    const int cells = int(m.h.sig_w * m.h.sig_h);
    uint8_t sig[64 * 64];
    for (int oi = 0; oi < noffsets; ++oi) {
        if (oi > 0 && (best.dist > kAbandonDistance || best.dist <= kGoodDistance)) break;
        const int64_t y0 = p.height * (a.base + offsets[oi]) / a.rh;
        if (y0 < 0 || y0 + a.ch > p.height) continue;
        signature(m, p, a, int(y0), sig);
        for (int j = first; j <= last; ++j) {
            if (m.has_lba) {
                if (t.delivered_lba < 0 || m.lba[size_t(j)] > uint32_t(t.delivered_lba)) continue;
                if (j + 1 < int(m.h.entry_count) && uint32_t(t.delivered_lba) >= m.lba[size_t(j) + 1]) continue;
            }
            const uint8_t* e = m.sigs.data() + size_t(j) * size_t(cells);
            int sad = 0;
            for (int c = 0; c < cells; ++c) sad += std::abs(int(sig[c]) - int(e[c]));
            const int dist = sad / cells;
            if (dist < best.dist) best = Best{dist, j, offsets[oi]};
        }
    }
    if (best.entry >= 0 && (s.dbg_best < 0 || best.dist < s.dbg_best)) {
        s.dbg_best = best.dist;
        s.dbg_frame = best.entry;
    }
    return best;
}

// One pass over the movies: the accepted movie (or -1) and its entry.
int search_pass(bool tracking, const Picture& p, const Timeline& t, int* entry) {
    const int threshold = tracking ? kTrackingThreshold : kFullThreshold;
    int accepted = -1, accepted_dist = INT_MAX;
    for (int mi = 0; mi < int(s.movies.size()); ++mi) {
        Movie& m = s.movies[size_t(mi)];
        if (m.has_lba && (t.stream_lba < m.h.lba_lo || t.stream_lba > m.h.lba_hi)) continue;
        Best b;
        if (tracking) {
            if (mi != s.cur_movie || s.cur_src < 0) continue;
            const int first = s.cur_src - 3 > 0 ? s.cur_src - 3 : 0;
            const int last = s.cur_src + 16 < int(m.h.entry_count) - 1 ? s.cur_src + 16 : int(m.h.entry_count) - 1;
            b = search_movie(m, p, t, first, last, &m.dy, 1);
        } else {
            const int32_t d = m.dy;
            const int32_t offsets[7] = {d, d - 8, d + 8, d - 16, d + 16, d - 4, d + 4};
            b = search_movie(m, p, t, 0, int(m.h.entry_count) - 1, offsets, 7);
        }
        if (b.entry >= 0 && b.dist <= threshold && b.dist < accepted_dist) {
            accepted = mi;
            accepted_dist = b.dist;
            *entry = b.entry;
            m.dy = b.offset;
        }
    }
    return accepted;
}

// ---- The frame ring and its workers ----

void free_slot_image(Slot& slot) {
    if (slot.image) stbi_image_free(slot.image);
    slot.image = nullptr;
    s.decoded_bytes -= slot.bytes;
    slot.bytes = 0;
}

std::string frame_path(const Movie& m, int32_t frame, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%06d.%s", int(frame), ext);
    return m.dir + name;
}

void worker_main() {
    platform_thread_set_name("psx-fmv-hd");
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        int i = -1;
        s.wake.wait(lock, [&] {
            if (s.stopping) return true;
            for (int k = 0; k < kRingSlots; ++k)
                if (s.ring[k].state == kQueued) return i = k, true;
            return false;
        });
        if (s.stopping) return;
        Slot& slot = s.ring[i];
        slot.state = kLoading;
        const int32_t movie = slot.movie, frame = slot.frame;
        const Movie& m = s.movies[size_t(movie)];
        lock.unlock();

        // The JPEG when there is one, the PNG otherwise; the size from the header before decoding.
        std::string file;
        std::string path = frame_path(m, frame, "jpg");
        std::error_code ec;
        if (!fs::exists(platform_path_from_utf8(path), ec)) path = frame_path(m, frame, "png");
        int w = 0, h = 0, comp = 0;
        const bool sized = read_file(path, file) && file.size() <= size_t(INT_MAX) &&
                           stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &w,
                                                 &h, &comp) &&
                           w >= 1 && w <= kMaxFrameSide && h >= 1 && h <= kMaxFrameSide;
        const uint64_t bytes = sized ? uint64_t(w) * uint64_t(h) * 4 : 0;
        bool reserved = false;
        uint8_t* image = nullptr;
        if (sized) {
            lock.lock();
            if (!s.stopping && s.decoded_bytes + bytes <= kDecodedBudget) {
                s.decoded_bytes += bytes;
                reserved = true;
            }
            lock.unlock();
        }
        if (reserved) {
            int x = 0, y = 0;
            image = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &x, &y,
                                          &comp, 4);
            if (image && (x != w || y != h)) {
                stbi_image_free(image);
                image = nullptr;
            }
        }
        lock.lock();
        const bool same = !s.stopping && slot.movie == movie && slot.frame == frame && slot.state == kLoading;
        if (same && image) {
            slot.state = kReady;
            slot.image = image;
            slot.width = w;
            slot.height = h;
            slot.bytes = bytes;
        } else {
            if (image) stbi_image_free(image);
            if (reserved) s.decoded_bytes -= bytes;
            if (same) slot.state = kFailed;
        }
    }
}

void stop_workers() {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    for (std::thread& t : s.workers)
        if (t.joinable()) t.join();
    s.workers.clear();
}

// Everything but the initialised flag back to its start.
void free_all() {
    stop_workers();
    for (Slot& slot : s.ring) {
        free_slot_image(slot);
        slot = Slot{};
    }
    s.decoded_bytes = 0;
    s.clock = 0;
    s.stopping = false;
    s.movies.clear();
    s.index_bytes = 0;
    std::vector<uint8_t>().swap(s.shown);
    s.shown_w = s.shown_h = 0;
    s.enabled = false;
    s.have_timeline = false;
    s.last = kNoTimeline;
    s.cur_movie = s.cur_src = -1;
    s.cur_since = 0;
    s.shown_movie = s.shown_frame = -1;
    s.queries = s.hd_frames = s.misses = 0;
    s.dbg_best = s.dbg_frame = s.dbg_src_w = s.dbg_src_h = -1;
}

void initialise() {
    s.init = true;
    const std::string root = movie_root();
    if (root.empty() || root.size() >= kMaxPath) return;
    load_movies(root);
    if (s.movies.empty()) return;
    try {
        for (int i = 0; i < kWorkers; ++i) s.workers.emplace_back(worker_main);
    } catch (...) {
        free_all();  // the module stays off until the next shutdown
        return;
    }
    s.enabled = true;
}

// Queues frames n..n+27 of movie m that the ring lacks, and stamps those it has.
void prefetch(int32_t m, int64_t n, int64_t last_frame) {
    const int64_t end = n + kPrefetch - 1 < last_frame ? n + kPrefetch - 1 : last_frame;
    for (int64_t f = n; f <= end; ++f) {
        int found = -1, reuse = -1;
        for (int k = 0; k < kRingSlots; ++k) {
            const Slot& slot = s.ring[k];
            if (slot.movie == m && slot.frame == f) {
                found = k;
                break;
            }
            if (slot.state != kQueued && slot.state != kLoading && (reuse < 0 || slot.clock < s.ring[reuse].clock))
                reuse = k;
        }
        if (found >= 0) {
            s.ring[found].clock = ++s.clock;
            continue;
        }
        if (reuse < 0) continue;  // every slot is busy: asked again on a later frame
        Slot& slot = s.ring[reuse];
        free_slot_image(slot);
        slot.movie = m;
        slot.frame = int32_t(f);
        slot.state = kQueued;
        slot.width = slot.height = 0;
        slot.clock = ++s.clock;
        s.wake.notify_one();
    }
}

// The ready slot of frame n, else of the nearest ready frame down to n - 2f; -1 when none. The
// slots looked at (those of the frames from n down to the one picked, or to n - 2f) get new stamps,
// n's first. One pass over the ring whatever the entry's frame count, which an index may set near
// 2^30: walking the frames one by one would hold the presenter for seconds.
int pick_ready(int32_t m, int64_t n, int64_t f) {
    const int64_t lowest = n - 2 * f > 0 ? n - 2 * f : 0;
    int best = -1;
    for (int k = 0; k < kRingSlots; ++k) {
        const Slot& slot = s.ring[k];
        if (slot.movie != m || slot.frame < lowest || slot.frame > n || slot.state != kReady || !slot.image) continue;
        if (best < 0 || slot.frame > s.ring[best].frame) best = k;
    }
    const int64_t from = best >= 0 ? s.ring[best].frame : lowest;
    int looked[kRingSlots];
    int count = 0;
    for (int k = 0; k < kRingSlots; ++k)
        if (s.ring[k].movie == m && s.ring[k].frame >= from && s.ring[k].frame <= n) looked[count++] = k;
    std::stable_sort(looked, looked + count, [](int a, int b) { return s.ring[a].frame > s.ring[b].frame; });
    for (int i = 0; i < count; ++i) s.ring[looked[i]].clock = ++s.clock;
    return best;
}

}  // namespace

extern "C" {

int gpu_fmv_hd_lookup(const uint32_t* pixels, int stride, int height, int width, const GpuFmvHdKey* key,
                      GpuFmvHdFrame* out) {
    if (!s.init) initialise();
    if (!s.enabled || !pixels || !out || !key || stride < 1 || stride > 16384 || height < 1 || height > 16384)
        return 0;
    *out = GpuFmvHdFrame{};
    const Picture p{pixels, stride, width < 1 || width >= stride ? stride : width, height};
    const Timeline t{key->guest_cycle,         key->guest_frame,      key->timeline_epoch,
                     key->stream_generation,   key->stream_start_sector, key->delivered_sector,
                     uint32_t(key->decode_count)};

    // A state load, a new stream or time going backwards loses the movie being followed.
    const bool continues = s.have_timeline && t.epoch == s.last.epoch &&
                           t.stream_generation == s.last.stream_generation &&
                           t.guest_cycle >= s.last.guest_cycle && t.frame >= s.last.frame;
    if (!continues) {
        s.cur_movie = s.cur_src = s.shown_movie = s.shown_frame = -1;
        s.cur_since = 0;
    }
    const bool new_decode = !s.have_timeline || t.decode_serial != s.last.decode_serial;
    s.last = t;
    s.have_timeline = true;
    ++s.queries;
    s.dbg_best = s.dbg_frame = -1;
    s.dbg_src_w = stride;
    s.dbg_src_h = height;

    int entry = -1;
    int m = search_pass(true, p, t, &entry);
    if (m < 0) m = search_pass(false, p, t, &entry);
    if (m < 0) {
        ++s.misses;
        gpu_fmv_hd_reset_tracking();
        return 0;
    }
    if (m != s.cur_movie || entry != s.cur_src || new_decode) {
        s.cur_movie = m;
        s.cur_src = entry;
        s.cur_since = t.guest_cycle;
        s.shown_movie = s.shown_frame = -1;
    }

    // Entries may hold several HD frames: which one follows from the guest time since the entry began.
    const Movie& mv = s.movies[size_t(m)];
    const int64_t f = mv.h.frames_per_entry;
    int64_t sub = 0;
    if (f > 1 && mv.h.rate_num != 0) {
        double v = double(t.guest_cycle - s.cur_since) / kGuestCyclesPerSecond * double(mv.h.rate_num);
        if (mv.h.rate_den) v /= double(mv.h.rate_den);
        v *= double(f);
        sub = v >= double(f) ? f - 1 : v > 0 ? int64_t(v) : 0;
    }
    const int64_t n = f * entry + sub;

    std::lock_guard<std::mutex> lock(s.mutex);
    prefetch(m, n, f * int64_t(mv.h.entry_count) - 1);
    const int k = pick_ready(m, n, f);
    if (k < 0) return 0;
    Slot& slot = s.ring[k];
    if (slot.movie != s.shown_movie || slot.frame != s.shown_frame || s.shown.empty()) {
        const size_t bytes = size_t(slot.width) * size_t(slot.height) * 4;
        try {
            if (s.shown.size() < bytes) s.shown.resize(bytes);
        } catch (...) {
            return 0;
        }
        std::memcpy(s.shown.data(), slot.image, bytes);
        s.shown_movie = slot.movie;
        s.shown_frame = slot.frame;
        s.shown_w = slot.width;
        s.shown_h = slot.height;
        ++s.serial;
    }
    ++s.hd_frames;
    out->rgba = s.shown.data();
    out->width = s.shown_w;
    out->height = s.shown_h;
    out->serial = s.serial;
    return 1;
}

void gpu_fmv_hd_reset_tracking(void) {
    s.cur_movie = s.cur_src = s.shown_movie = s.shown_frame = -1;
    s.cur_since = 0;
}

int gpu_fmv_hd_loads_pending_for_test(void) {
    std::lock_guard<std::mutex> lock(s.mutex);
    int pending = 0;
    for (const Slot& slot : s.ring) pending += slot.state == kQueued || slot.state == kLoading;
    return pending;
}

void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
    if (hd_frames) *hd_frames = s.hd_frames;
    if (queries) *queries = s.queries;
    if (misses) *misses = s.misses;
}

int gpu_fmv_hd_debug_json(char* buf, int size) {
    const int dy = s.cur_movie >= 0 && s.cur_movie < int(s.movies.size()) ? s.movies[size_t(s.cur_movie)].dy : 0;
    return std::snprintf(
        buf && size > 0 ? buf : nullptr, buf && size > 0 ? size_t(size) : 0,
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        s.init ? 1 : 0, s.enabled ? 1 : 0, int(s.movies.size()), (unsigned long long)s.queries,
        (unsigned long long)s.hd_frames, (unsigned long long)s.misses, int(s.dbg_src_w), int(s.dbg_src_h),
        unsigned(s.dbg_best), int(s.dbg_frame), int(s.cur_src), dy, (unsigned long long)s.last.guest_cycle,
        (unsigned long long)s.last.epoch, (unsigned long long)s.last.stream_generation, int(s.last.stream_lba),
        int(s.last.delivered_lba), unsigned(s.last.decode_serial));
}

void gpu_fmv_hd_shutdown(void) {
    free_all();
    s.init = false;
}

}  // extern "C"
