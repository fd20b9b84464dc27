// hashed_pack_least.cpp — LEAST FORM of the Hashed-layout pack's creation, tracking, matching,
// decoding and dumping (see hashed_pack.h), until they are written: a pack opens on any existing
// folder with no entries and the default options, so it tracks, matches, decodes and dumps nothing;
// flushing dumps and copying tracking succeed because there is nothing to do. Its keys, hashing and
// queries are real (hashed_pack_keys.cpp, hashed_pack_queries.cpp).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

HashedTexturePack::~HashedTexturePack() {
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopping = true;
    }
    worker.wake.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
}

namespace {

void put(char* err, size_t err_size, const char* message) {
    if (err && err_size) std::snprintf(err, err_size, "%s", message);
}

}  // namespace

extern "C" {

int hashed_texture_pack_create(const char* root, HashedTexturePack** out_pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (out_pack) *out_pack = nullptr;
    if (!out_pack || !root || !*root) {
        put(err, err_size, "texture pack root is unset");
        return 0;
    }
    try {
        std::error_code ec;
        fs::path path = fs::absolute(platform_path_from_utf8(root), ec).lexically_normal();
        // A folder that is not there is no pack either: the caller hears so instead of an empty pack.
        if (ec || !fs::is_directory(path, ec)) {
            put(err, err_size, "texture pack root is not a directory");
            return 0;
        }
        if (!path.has_filename()) path = path.parent_path();
        // A folder named exactly "replacements" stands for the pack folder that holds it, as the
        // front names it when it makes the pack's folders.
        if (platform_path_to_utf8(path.filename()) == "replacements") path = path.parent_path();
        auto* pack = new HashedTexturePack;
        pack->root = platform_path_to_utf8(path);
        *out_pack = pack;
        return 1;
    } catch (...) {
        put(err, err_size, "texture pack allocation failed");
        return 0;
    }
}

void hashed_texture_pack_destroy(HashedTexturePack* pack) { delete pack; }

int hashed_texture_pack_preload(HashedTexturePack* pack, uint64_t, int, HdTexturePreloadStats* stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    return pack ? 1 : -1;
}

int hashed_texture_pack_flush_dumps(HashedTexturePack* pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    return pack ? 1 : -1;
}

int hashed_texture_pack_copy_tracking(HashedTexturePack* to, HashedTexturePack* from) { return to && from ? 1 : 0; }
void hashed_texture_pack_reset_tracking(HashedTexturePack*) {}
int hashed_texture_pack_track_upload(HashedTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*, size_t) {
    return 0;
}
void hashed_texture_pack_invalidate(HashedTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t) {}
int hashed_texture_pack_begin_copy(HashedTexturePack*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                   const uint16_t*, size_t) {
    return 0;
}
int hashed_texture_pack_end_copy(HashedTexturePack*, const uint16_t*, size_t) { return 0; }
int hashed_texture_pack_dump_draw(HashedTexturePack* pack, const HdTextureDrawQuery* query, int, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    return pack && query ? 0 : -1;
}
int hashed_texture_pack_match_parts(HashedTexturePack* pack, const HdTextureDrawQuery* query, int, HashedTextureMatch*,
                                    size_t, size_t* count) {
    if (count) *count = 0;
    return pack && query ? 0 : -1;
}
int hashed_texture_pack_request_decode(HashedTexturePack*, uint64_t, uint64_t) { return -1; }

}  // extern "C"
