// texture_preload.cpp — the preload job runner (see texture_preload.h).
#include "runtime/gpu/textures/texture_preload.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace psx_texpreload {

int run(uint64_t count, uint32_t threads, const std::function<void(uint64_t)>& job) {
    std::atomic<uint64_t> next{0};
    std::atomic<int> errors{0};
    auto work = [&] {
        for (uint64_t i; (i = next.fetch_add(1)) < count;) {
            try {
                job(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    const unsigned hw = std::thread::hardware_concurrency();
    uint64_t k = hw == 0 ? 1 : std::min<uint64_t>(hw, std::max<uint32_t>(threads, 1));
    // No more helpers than there are jobs beyond the caller's first.
    const uint64_t extra = count > 0 ? std::min<uint64_t>(k - 1, count - 1) : 0;
    std::vector<std::thread> pool;
    for (uint64_t i = 0; i < extra; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads already started, and this one, do the work
        }
    }
    work();
    for (auto& t : pool) t.join();
    return errors.load();
}

}  // namespace psx_texpreload
