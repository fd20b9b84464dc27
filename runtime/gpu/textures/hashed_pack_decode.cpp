// hashed_pack_decode.cpp — the Hashed-layout pack's decode worker and preload (see hashed_pack.h).
//
// The drawing thread only asks: a first request queues the entry for the pack's one worker thread
// (started on first need, below normal priority), which reads and decodes the file without the lock
// and keeps the image in a byte-bounded least-recently-used cache. The queue holds at most 32 ids and
// the cache 512 unpinned records, so a burst of new textures costs retries, never a wait. Preload
// decodes every entry on several threads within a byte budget and pins the results.
#include <atomic>
#include <exception>
#include <system_error>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/gpu/textures/texture_image.h"
#include "runtime/gpu/textures/texture_preload.h"
#include "runtime/platform/thread.h"

namespace hashed_pack {
namespace {

constexpr size_t kMaxQueued = 32;
constexpr size_t kMaxRecords = 512;

// Pending and failed records hold no image and count as zero.
uint64_t image_size(const Decode& d) { return d.image ? uint64_t(d.image->pixels.size()) : 0; }

// Drops the unpinned ready record used longest ago; false when there is none. Under the mutex.
bool evict_one(Worker& w) {
    // A linear scan for the smallest last_use. Records below state 2 still belong to the queue or
    // the worker, and failed ones hold no pixels, so neither kind is a candidate.
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it)
        if (it->second.state == 2 && !it->second.pinned &&
            (victim == w.decodes.end() || it->second.last_use < victim->second.last_use))
            victim = it;
    if (victim == w.decodes.end()) return false;
    // The size has to be read before the erase destroys the record.
    w.decoded_bytes -= image_size(victim->second);
    ++w.evicted_count;
    w.decodes.erase(victim);
    return true;
}

// Null covers both an unreadable file and a rejected image; the worker turns either into state 3,
// as it does an exception.
std::shared_ptr<Image> decode_file(const std::string& file, uint64_t budget) {
    std::vector<uint8_t> bytes;
    if (!texture_image_read_file(file, bytes)) return nullptr;
    DecodedTextureImage decoded;
    if (!texture_image_decode(bytes.data(), bytes.size(), budget, &decoded, nullptr)) return nullptr;
    auto image = std::make_shared<Image>();
    image->width = uint32_t(decoded.width);
    image->height = uint32_t(decoded.height);
    image->pixels = std::move(decoded.pixels);
    return image;
}

void worker_main(Worker* w) {
    platform_thread_set_name("psx-hd-hashed");
    platform_thread_set_below_normal();
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        // Dumps go first and are all written, even at teardown, so that no recorded dump is lost.
        if (!w->dumps.empty()) {
            Dump job = std::move(w->dumps.front());
            w->dumps.pop_front();
            // busy marks a job that has left the queue but is not finished.
            // hashed_texture_pack_flush_dumps waits for an empty queue and a clear busy, so
            // without it a flush could return in mid-write.
            w->busy = true;
            w->wake.notify_all();
            lock.unlock();
            std::string error;
            bool ok = false;
            try {
                ok = write_dump(job, error);
            } catch (...) {
                error = "texture dump allocation failed";
            }
            lock.lock();
            // The first failure is kept and later ones are dropped. While it is set queue_dump
            // refuses new images, yet jobs already queued are still tried.
            if (!ok && w->error.empty()) w->error = error;
            w->busy = false;
            w->dump_bytes -= job.image ? job.image->pixels.size() : 0;
            w->wake.notify_all();
            continue;
        }
        // Queued decodes are abandoned at teardown; the pack is going away.
        if (w->stopping) return;
        if (w->decode_queue.empty()) {
            // No predicate is needed: a spurious wake goes round the loop, which looks at the
            // dumps, stopping and the queue again.
            w->wake.wait(lock);
            continue;
        }
        const uint64_t id = w->decode_queue.front();
        w->decode_queue.pop_front();
        auto it = w->decodes.find(id);
        if (it == w->decodes.end()) continue;
        // State 1 shields the record while the lock is released: evict_one takes state 2, request
        // evicts from state 2 up, and preload leaves anything lower alone.
        it->second.state = 1;
        // File name and budget are copied under the lock, since both are shared and are needed
        // after it is released.
        const std::string file = it->second.file;
        const uint64_t budget = w->decode_budget;
        lock.unlock();
        std::shared_ptr<Image> image;
        try {
            image = decode_file(file, budget);
        } catch (...) {
            image.reset();
        }
        lock.lock();
        // The map may have changed during the decode, so the record is looked up again instead of
        // reusing the old iterator.
        it = w->decodes.find(id);
        if (it == w->decodes.end()) continue;
        Decode& d = it->second;
        if (!image) {
            d.state = 3;
            continue;
        }
        const uint64_t size = image->pixels.size();
        // With a budget of 100 bytes, 90 held and 20 arriving, old images go until at most 80 are
        // held. The record being filled is still in state 1, so it cannot be its own victim.
        while (w->decoded_bytes + size > w->decode_budget && evict_one(*w)) {
        }
        if (w->decoded_bytes + size > w->decode_budget) {
            d.state = 3;
            continue;
        }
        // decoded_bytes counts unpinned images; pinned ones are left out, which is why the preload
        // adjusts it when it replaces a record.
        w->decoded_bytes += size;
        d.image = std::move(image);
        ++w->decoded_count;
        d.last_use = ++w->use_clock;
        d.state = 2;
    }
}

}  // namespace

void start_worker(Worker& w) {
    // Call with the mutex held, as request and queue_dump do; otherwise two callers could both
    // find the thread not yet started.
    if (!w.thread.joinable()) w.thread = std::thread(worker_main, &w);
}

namespace {

// Returns 1 when the image is ready, 0 when the caller should ask again, -1 when there is nothing
// to wait for. Ids count from one, so id 5 is entries[4].
int request(HashedTexturePack& pack, uint64_t id) {
    if (id == 0 || id > pack.entries.size() || pack.entries[id - 1].ambiguous) return -1;
    Worker& w = pack.worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (auto it = w.decodes.find(id); it != w.decodes.end()) {
        it->second.last_use = ++w.use_clock;
        return it->second.state == 2 ? 1 : it->second.state == 3 ? -1 : 0;
    }
    // Tested after the lookup, so pinned images are still served when the budget is zero.
    if (w.decode_budget == 0) return -1;
    if (w.decode_queue.size() >= kMaxQueued) return 0;
    // This cap counts failed records as well, so they are candidates here, unlike in evict_one.
    // Pinned records neither count nor go.
    if (w.decodes.size() - w.pinned_count >= kMaxRecords) {
        auto victim = w.decodes.end();
        for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it)
            if (!it->second.pinned && it->second.state >= 2 &&
                (victim == w.decodes.end() || it->second.last_use < victim->second.last_use))
                victim = it;
        if (victim == w.decodes.end()) return 0;
        w.decoded_bytes -= victim->second.pinned ? 0 : image_size(victim->second);
        w.decodes.erase(victim);
    }
    // Started before the record is added: if the thread cannot be created, the exception leaves no
    // pending record behind.
    start_worker(w);
    Decode d;
    d.file = pack.entries[id - 1].file;
    w.decodes.emplace(id, std::move(d));
    w.decode_queue.push_back(id);
    w.wake.notify_all();
    return 0;
}

// One preload item: read, probe, reserve its bytes, decode.
struct PreloadItem {
    uint64_t id = 0;
    int state = 0;  // 0 not started, 1 started, 2 loaded, 3 over budget
    std::shared_ptr<Image> image;
};

struct Reservation {
    uint64_t available = 0;
    std::atomic<uint64_t> reserved{0};
};

void preload_item(const HashedTexturePack& pack, uint64_t probe_limit, Reservation& room, PreloadItem& item) {
    // Failure returns leave the item at 1, which preload counts as neither loaded nor over budget.
    item.state = 1;
    std::vector<uint8_t> bytes;
    if (!texture_image_read_file(pack.entries[item.id - 1].file, bytes)) return;
    TextureImageProbe probe;
    if (!texture_image_probe(bytes.data(), bytes.size(), probe_limit, &probe, nullptr)) return;
    const uint64_t need = uint64_t(probe.width) * uint64_t(probe.height) * 4;
    // Claims the bytes before decoding, so parallel threads cannot overshoot together. With
    // 3,000,000 available and 1,500,000 reserved, a 1024x512 image needs 2,097,152; 902,848 is
    // less than 1,500,000, so it is turned away. Subtracting from available avoids overflow in the
    // sum, and a failed exchange reloads seen.
    uint64_t seen = room.reserved.load();
    do {
        if (need > room.available || room.available - need < seen) {
            item.state = 3;
            return;
        }
    } while (!room.reserved.compare_exchange_weak(seen, seen + need));
    DecodedTextureImage decoded;
    // The size must match the reservation exactly, or the byte total would drift; on failure the
    // claim is handed back.
    if (!texture_image_decode(bytes.data(), bytes.size(), need, &decoded, nullptr) || decoded.pixels.size() != need) {
        room.reserved.fetch_sub(need);
        return;
    }
    auto image = std::make_shared<Image>();
    image->width = uint32_t(decoded.width);
    image->height = uint32_t(decoded.height);
    image->pixels = std::move(decoded.pixels);
    item.image = std::move(image);
    item.state = 2;
}

void fill(HdTexturePreloadStats* stats, int32_t eligible, int32_t pinned, int32_t over, int32_t errors, uint64_t used) {
    if (!stats) return;
    stats->total = eligible;
    stats->loaded = pinned;
    stats->over_cap = over;
    // Whatever is neither pinned nor over budget counts as failed, including items preload passed
    // over because the worker had them pending.
    stats->failed = eligible - pinned - over;
    stats->worker_errors = errors;
    stats->bytes = used;
}

int preload(HashedTexturePack& pack, uint64_t budget, int max_threads, HdTexturePreloadStats* stats) {
    Worker& w = pack.worker;
    int32_t eligible = 0, pinned = 0, over = 0, errors = 0;
    uint64_t used = 0, probe_limit = 0;
    std::vector<PreloadItem> items;
    try {
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            // Pins from an earlier preload draw on the same budget.
            for (const auto& [id, d] : w.decodes)
                if (d.pinned) used += image_size(d);
            for (size_t i = 0; i < pack.entries.size(); ++i) {
                if (pack.entries[i].ambiguous) continue;
                ++eligible;
                const auto it = w.decodes.find(i + 1);
                if (it != w.decodes.end() && it->second.pinned)
                    ++pinned;
                else
                    items.push_back(PreloadItem{i + 1, 0, nullptr});
            }
            probe_limit = w.decode_budget;
        }
        // Also keeps the subtraction below from wrapping round.
        if (budget < used) {
            fill(stats, eligible, pinned, 0, 0, used);
            return -1;
        }
        Reservation room;
        room.available = budget - used;
        // The mutex is not held here, so requests can go on meanwhile. Each index touches its own
        // item, and the reservation is the one thing the threads write in common.
        errors = psx_texpreload::run(items.size(), uint32_t(max_threads > 0 ? max_threads : 1),
                                     [&](uint64_t i) { preload_item(pack, probe_limit, room, items[i]); });
        std::lock_guard<std::mutex> lock(w.mutex);
        for (PreloadItem& item : items) {
            if (item.state == 3) ++over;
            if (item.state != 2) continue;
            auto it = w.decodes.find(item.id);
            // The cache moved on during the decoding: a record already pinned stays as it is, and
            // a pending one stays with the worker.
            if (it != w.decodes.end() && (it->second.pinned || it->second.state < 2)) continue;
            // An unpinned image about to be replaced leaves the cache's byte count; its pinned
            // successor is not added to it.
            if (it != w.decodes.end()) w.decoded_bytes -= image_size(it->second);
            Decode& d = w.decodes[item.id];
            d.state = 2;
            d.file = pack.entries[item.id - 1].file;
            used += item.image->pixels.size();
            d.image = std::move(item.image);
            d.last_use = ++w.use_clock;
            d.pinned = true;
            ++pinned;
            ++w.pinned_count;
            ++w.decoded_count;
        }
    } catch (...) {
        fill(stats, eligible, pinned, over, errors, used);
        return -1;
    }
    fill(stats, eligible, pinned, over, errors, used);
    return pinned == eligible ? 1 : 0;
}

}  // namespace
}  // namespace hashed_pack

using namespace hashed_pack;

extern "C" {

int hashed_texture_pack_request_decode(HashedTexturePack* pack, uint64_t entry, uint64_t) {
    if (!pack) return -1;
    try {
        return request(*pack, entry);
    } catch (...) {
        // A lock or thread that cannot be had: the draw uses the console's texture.
        return -1;
    }
}

void hashed_texture_pack_set_decode_budget(HashedTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.decode_budget = bytes;
    // A lower budget takes effect at once. The loop also ends when evict_one finds nothing left to
    // drop.
    while (pack->worker.decoded_bytes > bytes && evict_one(pack->worker)) {
    }
}

int hashed_texture_pack_preload(HashedTexturePack* pack, uint64_t cap, int threads, HdTexturePreloadStats* stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    if (!pack) return -1;
    return preload(*pack, cap, threads, stats);
}

}  // extern "C"
