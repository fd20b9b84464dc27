// hashed_pack_dump.cpp — texture dumps for pack authors (see hashed_pack.h): every textured draw
// reported while dumping is on records, per tracked source, the area it sampled and its palette;
// each record later becomes one PNG named by the Hashed naming scheme in the pack's "dumps" folder.
//
// Recording runs on the drawing thread; the pack's worker writes the files, each under a temporary
// name published by a rename that never replaces a file, so an existing dump is never overwritten
// and nothing is written outside "dumps". Producers wait while 8 jobs or 32 MiB are queued.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/state/crc32.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace hashed_pack {
namespace {

constexpr size_t kMaxUsages = 8192;
constexpr size_t kMaxHistory = 8192;
constexpr size_t kMaxQueuedDumps = 8;
constexpr uint64_t kMaxQueuedDumpBytes = 32ull << 20;

// Shared by the workers of all packs, so one encoded PNG is held in memory at a time.
std::mutex png_writer_mutex;
// Seeded from the clock and raised for each dump, which keeps temporary names apart within a run
// and makes a clash with leftovers unlikely.
std::atomic<uint64_t> dump_sequence{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};

void put(char* err, size_t size, const std::string& text) {
    if (err && size) std::snprintf(err, size, "%s", text.c_str());
}

// Edges are half-open: a rectangle at x 0 with width 64 does not overlap one starting at x 64.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Meaningful for overlapping rectangles; otherwise width or height comes out zero or negative, so
// the caller tests overlaps first.
Rect intersect(const Rect& a, const Rect& b) {
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// An empty first rectangle yields the second unchanged, so it does not pull the result towards its
// own corner.
Rect bounding(const Rect& a, const Rect& b) {
    if (a.width <= 0 || a.height <= 0) return b;
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The hash settles most cases quickly and the full comparison rules out collisions. It covers the
// whole array, which works because record_usage zeroes the unused tail. Direct-colour usages, mode
// 2, ignore the palette position.
bool same_palette(const Usage& a, const Usage& b) {
    return a.mode == b.mode && a.palette_hash == b.palette_hash &&
           std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
           (a.mode == 2 || (a.clut_x == b.clut_x && a.clut_y == b.clut_y));
}

// 1 when the source's records changed.
int record_usage(HashedTexturePack& pack, Source& s, const Rect& vram_rect, const HdTextureDrawQuery& q, bool semi) {
    s.drawn = 1;
    Usage u{};
    // Kept relative to the source, in 16-bit words across: a draw at x 330 in a source at x 320 is
    // stored as 10.
    u.rect = Rect{vram_rect.x - int32_t(s.x), vram_rect.y - int32_t(s.y), vram_rect.width, vram_rect.height};
    u.clut_x = q.clut_x;
    u.clut_y = q.clut_y;
    u.page_x = q.texture_page_x;
    u.page_y = q.texture_page_y;
    u.mode = q.depth;
    u.semi_transparent = semi ? 1 : 0;
    if (q.depth < 2) {
        // An unaligned or out-of-range palette position is not recorded; the bounds also keep the
        // copy below inside video memory.
        if (q.clut_x % 16 || q.clut_x >= kVramW || q.clut_y >= kVramH) return 0;
        // A palette is cut at the right edge of video memory: a 256-colour one starting 64 words
        // before the edge keeps 64 entries.
        u.palette_count = uint16_t(std::min<uint32_t>(q.depth == 0 ? 16 : 256, kVramW - q.clut_x));
        std::copy_n(q.vram + size_t(q.clut_y) * kVramW + q.clut_x, u.palette_count, u.palette);
        u.palette_hash = hashed_texture_hash_words_le(u.palette, u.palette_count);
    }
    // One record per palette: a repeat draw widens the stored area to the bounding box instead of
    // adding an entry. The result is 1, and the source pending again, when the area grows or
    // semi-transparency first appears.
    for (Usage& old : s.usages) {
        if (!same_palette(old, u)) continue;
        const Rect grown = bounding(old.rect, u.rect);
        const bool changed = grown.x != old.rect.x || grown.y != old.rect.y || grown.width != old.rect.width ||
                             grown.height != old.rect.height;
        const bool newly_semi = semi && !old.semi_transparent;
        old.rect = grown;
        old.semi_transparent |= u.semi_transparent;
        const int result = changed || newly_semi ? 1 : 0;
        s.dump_pending |= uint8_t(result);
        return result;
    }
    // Makes room before adding: with 8192 records held, sources are finalized in turn until at
    // most 8191 remain. Finalizing queues their dumps and then clears their records. If one fails,
    // this draw is not recorded.
    if (pack.usage_count > kMaxUsages - 1) {
        for (const auto& other : pack.sources) {
            if (pack.usage_count <= kMaxUsages - 1) break;
            if (other->pack != &pack || other->usages.empty()) continue;
            if (!finalize_source(pack, *other, false)) return 0;
        }
        if (pack.usage_count >= kMaxUsages) {
            pack.last_error = "palette record budget exhausted";
            return 0;
        }
    }
    s.usages.push_back(u);
    ++pack.usage_count;
    s.dump_pending = 1;
    return 1;
}

// Adding 15 rounds to the nearest value: 16 gives 4095 / 31 = 132, and 31 gives 255.
uint8_t expand5(uint32_t c) { return uint8_t((c * 255 + 15) / 31); }

std::shared_ptr<Image> dump_image(const HashedTexturePack& pack, const Source& s, const Usage& u, const Rect& r,
                                  const HashedTextureKey& key, uint32_t d) {
    auto image = std::make_shared<Image>();
    image->width = key.width;
    image->height = key.height;
    image->pixels.resize(size_t(key.width) * key.height * 4);
    const bool force = pack.options.DumpTextureForceAlphaChannel;
    for (uint32_t i = 0; i < key.height; ++i)
        for (uint32_t j = 0; j < key.width; ++j) {
            // The rectangle is in words and the key in texels, so j / d finds the word. In 4-bit
            // mode with d = 4, texel 6 lies in the second word, and the shift of 8 below picks its
            // third nibble.
            const uint16_t word = s.pixels[size_t(r.y + int32_t(i)) * s.width + size_t(r.x) + j / d];
            const uint16_t c = u.mode == 0   ? u.palette[(word >> (4 * (j % 4))) & 15]
                               : u.mode == 1 ? u.palette[(word >> (8 * (j % 2))) & 255]
                                             : word;
            uint8_t* o = &image->pixels[(size_t(i) * key.width + j) * 4];
            o[0] = expand5(c & 31);
            o[1] = expand5((c >> 5) & 31);
            o[2] = expand5((c >> 10) & 31);
            // Colour word 0 becomes transparent. The top bit lowers alpha to 143 when the key is
            // semi-transparent; forced alpha overrides both.
            o[3] = force ? 255 : c == 0 ? 0 : ((c & 0x8000) && key.semi_transparent) ? 143 : 255;
        }
    return image;
}

// Hands one image to the writer; false (with last_error) when the writer has failed.
bool queue_dump(HashedTexturePack& pack, const std::string& name, std::shared_ptr<Image> image) {
    Worker& w = pack.worker;
    const uint64_t size = image->pixels.size();
    std::unique_lock<std::mutex> lock(w.mutex);
    // The worker must be running before the wait below, as it is what drains the queue.
    start_worker(w);
    // The last condition lets an oversized image through on its own: a 40 MiB one could not meet
    // the byte limit, so it waits until the queue is empty and the worker idle.
    w.wake.wait(lock, [&] {
        return !w.error.empty() || (w.dumps.size() < kMaxQueuedDumps && w.dump_bytes + size <= kMaxQueuedDumpBytes) ||
               (w.dumps.empty() && !w.busy);
    });
    if (!w.error.empty()) {
        pack.last_error = w.error;
        return false;
    }
    DumpHistory& h = *pack.dump_history;
    // The oldest name is forgotten once 8192 are held. Such a name may be queued again, but
    // write_dump then finds the file on disk and leaves it.
    if (h.order.size() > kMaxHistory - 1) {
        h.names.erase(h.order.front());
        h.order.pop_front();
    }
    h.names.emplace(name, 0);
    h.order.push_back(name);
    w.dump_bytes += size;
    w.dumps.push_back(Dump{pack.dumps_dir / platform_path_from_utf8(name + ".png"), std::move(image)});
    ++pack.dumps_queued;
    w.wake.notify_all();
    return true;
}

}  // namespace

// Turns a source's usage records into queued dumps. A checkpoint keeps the records, so their areas
// can still grow; otherwise they are cleared and their share of the pack-wide count is returned.
// On failure the records and the pending mark stay.
bool finalize_source(HashedTexturePack& pack, Source& s, bool checkpoint) {
    if (s.pack != &pack) return true;
    bool ok = true;
    const HashedTexturePackConfig& o = pack.options;
    for (const Usage& u : s.usages) {
        const uint32_t d = texel_scale(u.mode);
        const Rect r = s.kind == 1 && o.DumpFullTexturePages ? Rect{0, 0, int32_t(s.width), int32_t(s.height)} : u.rect;
        if (u.mode == 2 && !o.DumpC16Textures) continue;
        // Thresholds are compared in texels: 16 words of 4-bit data count as 64 across.
        if (d * uint32_t(r.width) < o.DumpTextureWidthThreshold || uint32_t(r.height) < o.DumpTextureHeightThreshold)
            continue;
        HashedTextureKey k{};
        // Kind 0 has one stored hash for the whole source; other kinds are hashed over the chosen
        // rectangle, so the hash changes as the area grows.
        k.texture_hash = s.kind == 0 ? s.hash : snapshot_hash(s, r);
        k.palette_hash = u.palette_hash;
        k.source_width = uint16_t(s.width);
        k.source_height = uint16_t(s.height);
        // Horizontal values are scaled from words to texels; vertical ones need no scaling.
        k.offset_x = uint16_t(d * uint32_t(r.x));
        k.offset_y = uint16_t(r.y);
        k.width = uint16_t(d * uint32_t(r.width));
        k.height = uint16_t(r.height);
        k.texture_page = s.kind;
        k.mode = u.mode;
        // With forced alpha the flag would change no pixel, so it is left out of the key.
        k.semi_transparent = o.DumpTextureForceAlphaChannel ? 0 : u.semi_transparent;
        k.palette_max = u.mode == 0 ? 15 : u.mode == 1 ? 255 : 0;
        if (o.ReducePaletteRange && u.mode < 2 && u.palette_count) {
            // Starts inverted so that the first index read sets both ends of the range.
            uint32_t lo = 255, hi = 0;
            for (int32_t y = r.y; y < r.y + r.height; ++y)
                for (int32_t x = r.x; x < r.x + r.width; ++x) {
                    const uint16_t word = s.pixels[size_t(y) * s.width + size_t(x)];
                    for (uint32_t t = 0; t < d; ++t) {
                        const uint32_t index = u.mode == 0 ? (word >> (4 * t)) & 15 : (word >> (8 * t)) & 255;
                        lo = std::min(lo, index);
                        hi = std::max(hi, index);
                    }
                }
            // Indices can lie beyond a palette cut at the edge of video memory: with 64 entries, a
            // highest index of 200 becomes 63.
            k.palette_max = uint8_t(std::min<uint32_t>(hi, u.palette_count - 1u));
            k.palette_min = uint8_t(std::min<uint32_t>(lo, u.palette_count - 1u));
            k.palette_hash = hashed_texture_hash_words_le(u.palette, uint64_t(k.palette_max) - k.palette_min + 1);
        }
        char name[kNameCapacity];
        if (!hashed_texture_format_name(&k, name, sizeof name)) continue;
        // Checked before dump_image, so a known name costs neither decoding nor a place in the
        // queue.
        if (pack.dump_history->names.count(name)) continue;
        // A refusal does not end the loop; the remaining records are still tried, and the failure
        // is reported at the end.
        if (!queue_dump(pack, name, dump_image(pack, s, u, r, k, d))) ok = false;
    }
    if (!ok) return false;
    s.dump_pending = 0;
    if (!checkpoint) {
        // The minimum keeps the unsigned count from wrapping below zero.
        pack.usage_count -= std::min<uint64_t>(pack.usage_count, s.usages.size());
        s.usages.clear();
    }
    return true;
}

namespace {

// The length field counts the data alone, while the checksum covers type and data, hence the start
// taken after the length.
void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    vessik_append_be32(out, uint32_t(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    vessik_append_be32(out, crc32_compute(out.data() + start, out.size() - start));
}

// A PNG of straight RGBA rows, its zlib stream made of stored (uncompressed) blocks.
std::vector<uint8_t> encode_png(const Image& image) {
    std::vector<uint8_t> raw;
    raw.reserve((size_t(image.width) * 4 + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        // Every PNG row begins with a filter byte; 0 means the row is stored unfiltered.
        raw.push_back(0);
        const uint8_t* row = image.pixels.data() + size_t(y) * image.width * 4;
        raw.insert(raw.end(), row, row + size_t(image.width) * 4);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t pos = 0;;) {
        // A stored block holds at most 65535 bytes. A 640x480 image has 480 rows of 2561 bytes,
        // 1,229,280 in all, which makes 18 full blocks and a last one of 49,650. Empty input still
        // gets one final block, which the format requires.
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The block length goes low byte first, followed by its complement, which decoders check.
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(pos), raw.begin() + ptrdiff_t(pos + n));
        pos += n;
        if (last) break;
    }
    // The Adler-32 sum runs over the raw rows, not over the block headers. A single byte 1 would
    // give a = 2, b = 2, stored as 0x00020002. Unlike the block lengths, it is stored high byte
    // first.
    uint32_t a = 1, b = 0;
    for (const uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    vessik_append_be32(z, b << 16 | a);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    vessik_append_be32(ihdr, image.width);
    vessik_append_be32(ihdr, image.height);
    // Eight bits per channel and colour type 6, which is RGBA, followed by the default
    // compression, filter and interlace methods.
    for (uint8_t v : {8, 6, 0, 0, 0}) ihdr.push_back(v);
    chunk(out, "IHDR", ihdr.data(), ihdr.size());
    chunk(out, "IDAT", z.data(), z.size());
    chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace

// Runs on the worker without the pack's lock. False comes with a text in error, which the worker
// keeps as the pack's failure; a target that already exists counts as success.
bool write_dump(const Dump& job, std::string& error) {
    const std::string target = platform_path_to_utf8(job.target);
    const std::string temp = target + ".partial-" + std::to_string(++dump_sequence);
    std::error_code ec;
    fs::create_directories(job.target.parent_path(), ec);
    if (ec) {
        error = "cannot create texture dump directory: " + ec.message();
        return false;
    }
    // The link itself is examined, not what it points to, so a dangling link also counts as
    // existing.
    if (fs::exists(fs::symlink_status(job.target, ec))) return true;  // an existing dump is never replaced
    const int fd = platform_file_create_new(temp.c_str());
    if (fd < 0) {
        error = "cannot create temporary texture dump PNG";
        return false;
    }
    bool written;
    {
        std::lock_guard<std::mutex> lock(png_writer_mutex);
        const std::vector<uint8_t> png = encode_png(*job.image);
        written = platform_file_write_all(fd, png.data(), png.size());
    }
    // Close comes first in the expression so that the descriptor is released even after a failed
    // write; a failed close also counts as a failed write.
    written = platform_file_close(fd) && written;
    if (!written) {
        platform_file_remove(temp.c_str());
        error = "cannot write texture dump PNG";
        return false;
    }
    // EEXIST means another writer published the same name after the check above, which is as good
    // as success. errno has to be read before the removal below can change it.
    const bool published = platform_file_rename_no_replace(temp.c_str(), target.c_str()) || errno == EEXIST;
    platform_file_remove(temp.c_str());
    if (!published) {
        error = "cannot publish texture dump PNG";
        return false;
    }
    return true;
}

}  // namespace hashed_pack

using namespace hashed_pack;

extern "C" {

int hashed_texture_pack_dump_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int semi, char* err,
                                  size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!pack || !query) return -1;
    try {
        Rect r;
        if (!query_rect(query, &r)) return 0;
        {
            // The lock is confined to this block: recording can reach queue_dump, which takes the
            // same mutex, and holding it here would deadlock.
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.error.empty()) {
                put(err, err_size, pack->worker.error);
                return -1;
            }
        }
        // Done ahead of the early return below, so direct-colour draws mark their uploads as drawn
        // even when they are not dumped.
        for (Upload& u : pack->uploads)
            if (overlaps(u.rect, r)) u.source->drawn = 1;
        if (query->depth == 2 && !pack->options.DumpC16Textures) return 0;
        int result = 0;
        if (!pack->options.DumpTexturePages) {
            // Copied first: a record may retire sources, which does not touch the upload list.
            for (const Upload& u : std::vector<Upload>(pack->uploads))
                if (overlaps(u.rect, r)) result |= record_usage(*pack, *u.source, intersect(u.rect, r), *query, semi != 0);
        } else {
            std::shared_ptr<Source> page;
            // A snapshot is reused when mode and page position match; palette modes must also
            // match the palette position, so one page drawn with two palettes gets two snapshots.
            for (const PageSource& p : pack->page_sources)
                if (p.mode == query->depth && p.source->x == query->texture_page_x &&
                    p.source->y == query->texture_page_y &&
                    (query->depth == 2 || (p.clut_x == query->clut_x && p.clut_y == query->clut_y))) {
                    page = p.source;
                    break;
                }
            if (!page) {
                // Widths are in words and each spans 256 texels: 64 words of four, 128 of two or
                // 256 of one.
                const int32_t w = query->depth == 0 ? 64 : query->depth == 1 ? 128 : 256;
                page = capture_page(*pack, Rect{query->texture_page_x, query->texture_page_y, w, 256}, query->vram);
                if (page) pack->page_sources.push_back(PageSource{page, query->depth, query->clut_x, query->clut_y});
            }
            if (page) result = record_usage(*pack, *page, r, *query, semi != 0);
        }
        // Catches failures that record_usage reports as a plain 0. The text is not cleared here,
        // so later draws that get this far fail as well until the dump state is reset.
        if (!pack->last_error.empty()) {
            put(err, err_size, pack->last_error);
            return -1;
        }
        // The clock is read on every 256th draw, and checkpoints start at least a second after the
        // last one ended.
        if (++pack->draw_count % 256 == 0 && std::chrono::steady_clock::now() >= pack->next_checkpoint) {
            if (hashed_texture_pack_checkpoint_dumps(pack, err, err_size) < 0) return -1;
            pack->next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        return result;
    } catch (const std::exception& e) {
        put(err, err_size, e.what());
        return -1;
    } catch (...) {
        put(err, err_size, "texture dump allocation failed");
        return -1;
    }
}

int hashed_texture_pack_checkpoint_dumps(HashedTexturePack* pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!pack) return -1;
    try {
        bool ok = true;
        // The copy holds shared pointers, so the sources stay alive and the loop is unaffected by
        // changes to the pack's list.
        for (const auto& s : std::deque<std::shared_ptr<Source>>(pack->sources))
            if (s->dump_pending && !finalize_source(*pack, *s, true)) ok = false;
        if (ok) return 1;
        put(err, err_size, pack->last_error);
    } catch (const std::exception& e) {
        put(err, err_size, e.what());
    } catch (...) {
        put(err, err_size, "texture dump checkpoint allocation failed");
    }
    return -1;
}

int hashed_texture_pack_flush_dumps(HashedTexturePack* pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!pack) return -1;
    try {
        bool ok = true;
        // Sources that are not pending are finalized too, since this is what clears their records;
        // names already dumped are skipped through the history.
        for (const auto& s : std::deque<std::shared_ptr<Source>>(pack->sources))
            if (!finalize_source(*pack, *s, false)) ok = false;
        Worker& w = pack->worker;
        std::unique_lock<std::mutex> lock(w.mutex);
        // Returns once the last write has finished, not merely left the queue. With no worker
        // started, the condition holds at once.
        w.wake.wait(lock, [&] { return w.dumps.empty() && !w.busy; });
        if (!w.error.empty()) {
            put(err, err_size, w.error);
            return -1;
        }
        if (!ok) {
            put(err, err_size, pack->last_error);
            return -1;
        }
        return 1;
    } catch (const std::exception& e) {
        put(err, err_size, e.what());
    } catch (...) {
        put(err, err_size, "texture dump finalization allocation failed");
    }
    return -1;
}

// Flushes first, while the old history still filters duplicates, and ignores the result because
// both error texts are then cleared, which lets dumping resume after a failure. The empty history
// allows old names to be queued again; files on disk stay as they are.
void hashed_texture_pack_reset_dump(HashedTexturePack* pack) {
    if (!pack) return;
    hashed_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->last_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.error.clear();
}

}  // extern "C"
