// hd_texture_pack_decode.cpp — the Numbered-layout pack's decode cache and preload (see
// hd_texture_pack.h). One worker per pack decodes requested PNGs below normal priority, so the drawing
// thread never reads a file; decoded images are shared references, so an image in use outlives its
// eviction. Preloaded images stay for the pack's life, outside the worker's byte budget.
#include <atomic>
#include <climits>
#include <exception>

#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "runtime/gpu/textures/texture_preload.h"
#include "runtime/platform/thread.h"

// The decoder stays private to this file, so other users of stb_image link beside it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

using namespace hd_pack;

namespace {

// Limits waiting requests. A request beyond it returns 0 and leaves no item behind, so asking
// again later starts afresh.
constexpr size_t kMaxQueued = 32;

// Width and height the PNG header declares; false when it is not a PNG stb_image reads.
bool png_size(const std::vector<uint8_t>& file, uint32_t& w, uint32_t& h) {
    int x = 0, y = 0, comp = 0;
    // stb_image takes the length as an int, so the size is checked before narrowing. decode_png
    // repeats the cast without a check and relies on this call having come first.
    if (file.size() > size_t(INT_MAX) || !stbi_info_from_memory(file.data(), int(file.size()), &x, &y, &comp)) return false;
    if (x <= 0 || y <= 0) return false;
    w = uint32_t(x), h = uint32_t(y);
    return true;
}

// Decodes a PNG that its header says is w x h into RGBA8; null on failure or a size mismatch.
std::shared_ptr<DecodedImage> decode_png(const std::vector<uint8_t>& file, uint32_t w, uint32_t h) {
    int x = 0, y = 0, comp = 0;
    // The final 4 asks for RGBA whatever channels the file has, which makes the size w * h * 4
    // bytes.
    stbi_uc* px = stbi_load_from_memory(file.data(), int(file.size()), &x, &y, &comp, 4);
    if (!px) return nullptr;
    std::shared_ptr<DecodedImage> img;
    // Callers budgeted memory from the header's size, so an image that decodes to other dimensions
    // is dropped.
    if (uint32_t(x) == w && uint32_t(y) == h) {
        img = std::make_shared<DecodedImage>();
        img->rgba.assign(px, px + size_t(w) * h * 4);
        img->width = w;
        img->height = h;
    }
    stbi_image_free(px);
    return img;
}

// The image of a file whose declared size fits `limit` bytes; null otherwise. The header is read
// before decoding, so a small file that declares a huge image never allocates it.
std::shared_ptr<DecodedImage> load_limited(const std::string& path, uint64_t limit) {
    std::vector<uint8_t> file;
    uint32_t w, h;
    if (!read_file_limited(path, file) || !png_size(file, w, h)) return nullptr;
    // The product is taken in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits and pass the
    // limit.
    if (uint64_t(w) * h * 4 > limit) return nullptr;
    return decode_png(file, w, h);
}

// Makes room for size more bytes by dropping the least recently used image that is ready and not
// preloaded. The caller must hold the mutex. With budget 100, used 90 and size 30, dropping an
// oldest image of 25 leaves 65, and 95 fits. It may return without enough room when nothing can be
// evicted, so callers that add an image test again.
void evict_decode_cache(DecodeCache& c, uint64_t size) {
    while (c.used + size > c.budget) {
        auto victim = c.items.end();
        for (auto it = c.items.begin(); it != c.items.end(); ++it)
            if (it->second.state == 2 && !it->second.preloaded &&
                (victim == c.items.end() || it->second.serial < victim->second.serial))
                victim = it;
        if (victim == c.items.end()) return;
        c.used -= victim->second.bytes;
        c.items.erase(victim);
    }
}

// Moves an item from queued to 1 (decoding), then to 2 (ready) or 3 (failed). The lock is held
// only while taking a job and storing its result; reading and decoding run without it, so the
// drawing thread's requests do not wait on them.
void decode_worker(DecodeCache* c) {
    platform_thread_set_name("psx-hd-decode");
    platform_thread_set_background();
    for (;;) {
        std::string path;
        uint64_t key, budget;
        {
            std::unique_lock<std::mutex> lock(c->mutex);
            // The predicate covers spurious wakeups and a request queued before this thread began
            // waiting.
            c->wake.wait(lock, [&] { return c->stop || !c->queue.empty(); });
            // Stop is tested before the queue, so requests still waiting at shutdown are dropped.
            if (c->stop) return;
            key = c->queue.front();
            c->queue.pop_front();
            auto it = c->items.find(key);
            if (it == c->items.end()) continue;
            it->second.state = 1;
            // Path and budget are copied because neither the item nor the budget may be read once
            // the lock is released.
            path = it->second.path;
            budget = c->budget;
        }
        std::shared_ptr<DecodedImage> img;
        try {
            img = load_limited(path, budget);
        } catch (const std::exception&) {
            img.reset();
        }
        std::lock_guard<std::mutex> lock(c->mutex);
        auto it = c->items.find(key);
        if (it == c->items.end()) continue;
        const uint64_t size = img ? img->rgba.size() : 0;
        // The budget may have shrunk during the decode, so it is compared again. Doing so before
        // eviction keeps an image that could never fit from emptying the cache.
        if (img && c->budget >= size) {
            evict_decode_cache(*c, size);
            it = c->items.find(key);  // eviction never takes an item that is decoding
            if (c->used + size <= c->budget) {
                it->second.image = std::move(img);
                it->second.bytes = size;
                it->second.serial = ++c->serial;
                it->second.state = 2;
                c->used += size;
                continue;
            }
        }
        // Failure is remembered: later requests for this key return -1 instead of decoding again.
        // A successful preload can still replace the item.
        it->second.state = 3;
    }
}

void fill_pixels(HdTexturePixels* out, const std::shared_ptr<DecodedImage>& img, std::shared_ptr<DecodedImage>* holder) {
    out->pixels = img->rgba.data();
    out->width = img->width;
    out->height = img->height;
    out->stride = img->width * 4;
    out->holder = holder;
}

}  // namespace

// Setting stop under the mutex prevents the worker from missing it between testing the predicate
// and going to sleep. The lock must be released before the join, since the worker needs it to
// finish. Joining here, ahead of member destruction, matters because the worker holds a pointer to
// the cache; a decode in progress is waited for.
HdTexturePack::~HdTexturePack() {
    {
        std::lock_guard<std::mutex> lock(decode.mutex);
        decode.stop = true;
    }
    decode.wake.notify_all();
    if (decode.worker.joinable()) decode.worker.join();
}

extern "C" {

int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash) {
    if (!pack) return -1;
    const uint64_t key = make_key(texture_hash, clut_hash);
    const auto e = pack->entries.find(key);
    if (e == pack->entries.end() || e->second.ambiguous) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (auto it = c.items.find(key); it != c.items.end()) {
        if (it->second.state == 3) return -1;
        if (it->second.state == 2) {
            // A repeated request counts as use, which moves the image to the back of the eviction
            // order.
            it->second.serial = ++c.serial;
            return 1;
        }
        return 0;
    }
    // Tested after the cache lookup, so preloaded images still report ready when the budget is 0.
    if (c.budget == 0) return -1;
    if (c.queue.size() >= kMaxQueued) return 0;
    DecodeItem item;
    item.path = e->second.path;
    c.items.emplace(key, std::move(item));
    c.queue.push_back(key);
    // The thread starts with the first queued request, so a pack that is never asked to decode has
    // none.
    if (!c.worker_started) {
        c.worker = std::thread(decode_worker, &c);
        c.worker_started = true;
    }
    c.wake.notify_one();
    return 0;
}

// Only looks in the cache and queues nothing: a key that was never requested, or was evicted,
// gives 0 until hd_texture_pack_request_decode is called for it.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels* out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!pack) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.items.find(make_key(texture_hash, clut_hash));
    if (it == c.items.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2 || !it->second.image) return 0;
    // The holder is a heap-allocated copy of the shared reference. Eviction drops the cache's own
    // reference, while this one keeps the pixels alive until hd_texture_pixels_release.
    auto* holder = new (std::nothrow) std::shared_ptr<DecodedImage>(it->second.image);
    if (!holder) return -1;
    it->second.serial = ++c.serial;
    fill_pixels(out, it->second.image, holder);
    return 1;
}

// Deletes the holder, which frees the pixels if the cache has dropped them too. Clearing the
// struct makes a second release of it harmless, but a copied struct shares the same holder and
// must not be released as well.
void hd_texture_pixels_release(HdTexturePixels* pixels) {
    if (!pixels) return;
    delete static_cast<std::shared_ptr<DecodedImage>*>(pixels->holder);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->decode.mutex);
    pack->decode.budget = bytes;
    // With nothing to add, this trims to the new budget. A budget of 0 drops every ready worker
    // image, while preloaded ones stay because they are not counted in used.
    evict_decode_cache(pack->decode, 0);
}

// Works in three steps: list the missing entries under the lock, decode them in parallel without
// it, then install the results under the lock. Images from an earlier preload count as loaded and
// use up part of cap.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats) {
    HdTexturePreloadStats local{};
    HdTexturePreloadStats& s = stats ? *stats : local;
    s = HdTexturePreloadStats{};
    if (!pack) return -1;
    DecodeCache& c = pack->decode;
    struct Job {
        uint64_t key;
        std::string path;
        std::shared_ptr<DecodedImage> image;
        uint8_t status = 0;  // 1 loaded, 2 failed, 3 over the cap
    };
    std::vector<Job> jobs;
    uint64_t preloaded = 0, budget;
    try {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            for (const auto& kv : c.items)
                if (kv.second.preloaded) preloaded += kv.second.bytes;
            for (const auto& [key, entry] : pack->entries) {
                if (entry.ambiguous) continue;
                ++s.total;
                const auto it = c.items.find(key);
                if (it != c.items.end() && it->second.preloaded) ++s.loaded;
                else jobs.push_back(Job{key, entry.path, nullptr, 0});
            }
            if (cap < preloaded) {
                s.failed = s.total - s.loaded;
                s.bytes = preloaded;
                return -1;
            }
            budget = c.budget;
        }
        const uint64_t room = cap - preloaded;
        std::atomic<uint64_t> reserved{0};
        s.worker_errors = psx_texpreload::run(jobs.size(), threads, [&](uint64_t i) {
            Job& job = jobs[i];
            // Failure is assumed first, so the early returns below need not set it.
            job.status = 2;
            std::vector<uint8_t> file;
            uint32_t w, h;
            // Dividing the budget by 4 avoids overflow in the comparison. An image larger than the
            // whole decode budget is refused even if cap has room, so a budget of 0 fails every
            // job.
            if (!read_file_limited(job.path, file) || !png_size(file, w, h) || uint64_t(w) * h > budget / 4) return;
            const uint64_t size = uint64_t(w) * h * 4;
            uint64_t seen = reserved.load();
            // Reserves the bytes before decoding, so parallel jobs cannot exceed the cap together.
            // Testing room < size first keeps the subtraction from wrapping. With room 100 and
            // size 30, a job passes at 70 reserved and is over the cap at 80. A failed exchange
            // reloads seen, and the test runs again.
            do {
                if (room < size || room - size < seen) {
                    job.status = 3;
                    return;
                }
            } while (!reserved.compare_exchange_weak(seen, seen + size));
            job.image = decode_png(file, w, h);
            if (!job.image) {
                // Hands the reservation back so that other jobs can use the space.
                reserved.fetch_sub(size);
                return;
            }
            job.status = 1;
        });
        std::lock_guard<std::mutex> lock(c.mutex);
        for (Job& job : jobs) {
            if (job.status == 3) ++s.over_cap;
            if (job.status != 1) continue;
            auto it = c.items.find(job.key);
            // An item still queued or decoding belongs to the worker, which will write its own
            // result there, so the preloaded copy is discarded and the entry counts as failed.
            if (it != c.items.end() && (it->second.preloaded || it->second.state < 2)) continue;
            // Replacing a ready worker image takes its bytes out of used, because preloaded images
            // lie outside the worker's budget.
            if (it == c.items.end()) it = c.items.emplace(job.key, DecodeItem{}).first;
            else if (it->second.state == 2) c.used -= it->second.bytes;
            DecodeItem& item = it->second;
            // The size must be read before the next line moves the image out of the job.
            item.bytes = job.image->rgba.size();
            item.image = std::move(job.image);
            item.path = job.path;
            item.serial = ++c.serial;
            item.state = 2;
            item.preloaded = true;
            preloaded += item.bytes;
            ++s.loaded;
        }
        // Failures are whatever remains: of 10 entries with 7 loaded and 2 over the cap, 1 failed.
        // This includes images skipped because the worker had the item.
        s.failed = s.total - s.loaded - s.over_cap;
        s.bytes = preloaded;
        return s.loaded == s.total ? 1 : 0;
    } catch (const std::exception&) {
        s.failed = s.total - s.loaded - s.over_cap;
        s.bytes = preloaded;
        return -1;
    }
}

}  // extern "C"
