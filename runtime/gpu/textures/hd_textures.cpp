// hd_textures.cpp — the texture-replacement front's session: configuration and pack choice, the
// switches, dumps and the diagnostics (see hd_textures.h).
#include "runtime/gpu/textures/hd_textures.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/textures/hd_textures_internal.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;
using namespace hd_front;

namespace {

// Owns the single active texture-pack session and replaces it as a whole. Configuring builds and
// preloads a new session first, then finishes the old one's dumps, carries its tracking over when
// the folder is the same, and swaps the two; a failure before the swap leaves the old session
// installed. A reload is a configure with the current settings. Switching dumps and reading
// diagnostics first synchronise with the render thread, and a failed dump is kept as text for the
// diagnostics. This budget is shared by both kinds of pack.
constexpr uint64_t kPreloadBudget = 512ull << 20;
constexpr int kPreloadThreads = 4;

// The session's destructor at process exit releases memory and finishes pending dumps; it never
// touches the renderer.
std::unique_ptr<Session> g_session;
// Borrowed from the caller and kept outside the session, so it survives a reload.
uint16_t* g_vram = nullptr;
bool g_dumps_suppressed = false;
// Goes up when a session is installed and on shutdown, so a changed number tells that results from
// an earlier session are out of date.
uint64_t g_generation = 0;

void put(char* err, size_t size, const char* text) {
    if (err && size) std::snprintf(err, size, "%s", text);
}

// Uses the overload that reports through an error code, so a path that cannot be read counts as
// absent instead of throwing.
bool exists_at(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// True when Hashes.ini lies in the folder or its parent, or when the folder's name ends in the
// suffix, as in "abc-texture-replacements". The length test keeps the subtraction from wrapping on
// shorter names.
bool numbered_markers(const std::string& folder) {
    const fs::path f = platform_path_from_utf8(folder);
    if (exists_at(f / "Hashes.ini") || exists_at(f.parent_path() / "Hashes.ini")) return true;
    const std::string last = platform_path_to_utf8(f.filename());
    static constexpr std::string_view kSuffix = "-texture-replacements";
    return last.size() >= kSuffix.size() && last.compare(last.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

void preload(Session& s) {
    const auto t0 = std::chrono::steady_clock::now();
    HdTexturePreloadStats hs{}, ns{};
    const int hr = hashed_texture_pack_preload(s.hashed, kPreloadBudget, kPreloadThreads, &hs);
    // Stands for complete, so a session without a Numbered pack is judged by the Hashed result
    // alone.
    int nr = 1;
    if (s.numbered) {
        // The Numbered pack gets what the Hashed one left: after 200 MiB, 312 MiB remain. The test
        // keeps the unsigned subtraction from wrapping.
        const uint64_t left = hs.bytes > kPreloadBudget ? 0 : kPreloadBudget - hs.bytes;
        nr = hd_texture_pack_preload(s.numbered, left, kPreloadThreads, &ns);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() /
                    1000000;
    // Stays silent when there was nothing to preload, unless one of the calls reported an error.
    if (hs.total + ns.total <= 0 && hr >= 0 && nr >= 0) return;
    const char* suffix = (hr < 0 || nr < 0) ? " (preload error)" : (hr == 1 && nr == 1) ? " (complete)" : " (partial)";
    std::printf("vessik: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload cap, "
                "%d failed (%d worker errors); the rest decode on demand\n",
                hs.loaded + ns.loaded, hs.total + ns.total, double(hs.bytes + ns.bytes) / 1048576.0,
                static_cast<long long>(ms), suffix, hs.over_cap + ns.over_cap, 512u, hs.failed + ns.failed,
                hs.worker_errors + ns.worker_errors);
    std::fflush(stdout);
}

// Carries the old session's tracking into the new one (same folder); the message on failure.
const char* carry_tracking(Session& from, Session& to) {
    if (!hashed_texture_pack_copy_tracking(to.hashed, from.hashed))
        return "Could not preserve texture-upload tracking during reload.";
    // Needs a Numbered pack on both sides; otherwise carrying the Hashed tracking is enough.
    if (from.numbered && to.numbered) {
        void* state = nullptr;
        size_t size = 0;
        if (!hd_texture_pack_tracking_state_save(from.numbered, &state, &size))
            return "Could not save Numbered texture-upload tracking during reload.";
        const int ok = hd_texture_pack_tracking_state_load(to.numbered, state, size);
        // Freed before the result is looked at, so the failure return does not leak the block.
        std::free(state);
        if (!ok) return "Could not restore Numbered texture-upload tracking during reload.";
        to.restage = from.restage;
    }
    return nullptr;
}

void report(const Session& s) {
    HashedTexturePackInfo hi{};
    hashed_texture_pack_get_info(s.hashed, &hi);
    size_t replacements = size_t(hi.replacement_count), ambiguous = size_t(hi.ambiguous_count);
    if (s.numbered) {
        HdTexturePackInfo ni{};
        hd_texture_pack_get_info(s.numbered, &ni);
        // With a Numbered pack its counts replace the Hashed ones instead of being added to them;
        // the ignored count still comes from the Hashed pack.
        replacements = size_t(ni.replacements);
        ambiguous = size_t(ni.ambiguous);
    }
    std::printf("vessik: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.folder.c_str(),
                replacements, ambiguous, size_t(hi.note_count));
    std::fflush(stdout);
    if (hi.diagnostic && *hi.diagnostic) std::fprintf(stderr, "vessik: texture pack: %s\n", hi.diagnostic);
}

int configure(const char* folder, int replacements, int dump, char* err, size_t err_size) {
    auto fresh = std::make_unique<Session>();
    fresh->folder = folder;
    fresh->replacements = replacements != 0;
    fresh->dump = dump != 0;
    if (numbered_markers(fresh->folder)) {
        // With markers present, a Numbered pack that cannot be created is an error the user sees.
        // Without them, the attempt below may fail and the setup goes on.
        if (!hd_texture_pack_create(folder, &fresh->numbered, err, err_size)) return 0;
    } else {
        // A folder without markers may still hold the layout; if not, it is a Hashed pack, silently.
        char quiet[256];
        hd_texture_pack_create(folder, &fresh->numbered, quiet, sizeof quiet);
    }
    if (!fresh->numbered) {
        fs::path root = platform_path_from_utf8(fresh->folder);
        if (platform_path_to_utf8(root.filename()) == "replacements") root = root.parent_path();
        // May throw when the directories cannot be made; gpu_hd_textures_configure catches that
        // and passes on the text.
        fs::create_directories(root / "replacements");
        fs::create_directories(root / "dumps");
    }
    // Created beside a Numbered pack as well, since dumping goes through the Hashed pack in either
    // layout.
    if (!hashed_texture_pack_create(folder, &fresh->hashed, err, err_size)) return 0;
    if (fresh->replacements) preload(*fresh);

    if (Session* old = g_session.get()) {
        gr_forget_replacement_textures();
        char flush[256] = {0};
        // Pending dumps are finished while the old session is still in place, so a failure can be
        // recorded there and the switch given up.
        if (hashed_texture_pack_flush_dumps(old->hashed, flush, sizeof flush) < 0) {
            old->last_error = flush;
            put(err, err_size, flush);
            return 0;
        }
        // An inactive session has not been told about uploads, so its tracking is out of date, and
        // records for another folder are not carried over.
        if ((old->replacements || old->dump) && old->folder == fresh->folder)
            if (const char* message = carry_tracking(*old, *fresh)) {
                put(err, err_size, message);
                return 0;
            }
    }
    // The mode is on when either replacements or dumping is wanted.
    gr_set_option(GPU_OPTION_HD_TEXTURE_MODE, fresh->replacements ? 1 : fresh->dump);
    gr_forget_replacement_textures();
    std::unique_ptr<Session> old = std::move(g_session);
    // The new session is installed before the old one is destroyed, so session() does not return
    // one that is being torn down.
    g_session = std::move(fresh);
    old.reset();
    ++g_generation;
    report(*g_session);
    return 1;
}

}  // namespace

namespace hd_front {

Session* session() { return g_session.get(); }
uint16_t* vram() { return g_vram; }
uint64_t generation() { return g_generation; }
bool dumps_suppressed() { return g_dumps_suppressed; }

void dump_query(Session& s, const HdTextureDrawQuery& q, int semi) {
    if (!s.dump || s.dump_halted || g_dumps_suppressed) return;
    char message[256] = {0};
    if (hashed_texture_pack_dump_draw(s.hashed, &q, semi, message, sizeof message) < 0) {
        // The first failure stops further dumps, so the same error does not repeat on each draw.
        // Switching dumps off and on again clears it.
        s.dump_halted = true;
        s.last_error = message;
    }
}

}  // namespace hd_front

extern "C" {

int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!folder || !*folder) {
        // No folder with both switches off is a request to shut down and succeeds; no folder with
        // a switch on is an error.
        if (!replacements && !dump) {
            gpu_hd_textures_shutdown();
            return 1;
        }
        put(err, err_size, "Select an external texture-pack directory.");
        return 0;
    }
    try {
        return configure(folder, replacements, dump, err, err_size);
    } catch (const std::exception& e) {
        put(err, err_size, e.what());
        return 0;
    }
}

int gpu_hd_textures_reload(char* err, size_t err_size) {
    if (!g_session) {
        put(err, err_size, "No texture-pack session is active.");
        return 0;
    }
    // A copy, because the session that owns this string is destroyed during the call.
    const std::string folder = g_session->folder;
    return gpu_hd_textures_configure(folder.c_str(), g_session->replacements, g_session->dump, err, err_size);
}

void gpu_hd_textures_shutdown(void) {
    gr_set_option(GPU_OPTION_HD_TEXTURE_MODE, 0);
    gr_forget_replacement_textures();
    g_session.reset();
    ++g_generation;
}

int gpu_hd_textures_replacements_enabled(void) { return g_session && g_session->replacements ? 1 : 0; }
int gpu_hd_textures_dump_enabled(void) { return g_session && g_session->dump ? 1 : 0; }
int gpu_hd_textures_active(void) { return g_session && (g_session->replacements || g_session->dump) ? 1 : 0; }

void gpu_hd_textures_set_dump_enabled(int on) {
    Session* s = g_session.get();
    // Nothing to do without a session or when the switch already has this value.
    if (!s || s->dump == (on != 0)) return;
    gr_render_thread_sync("hd_set_dump");
    int mode;
    if (on) {
        // Nothing was reported while the session was inactive, so what it tracked is stale.
        if (!s->replacements) reset_tracking(*s);
        mode = 1;
    } else {
        char message[256] = {0};
        // Turning off waits for pending dumps. If that fails, dump stays set but halted, with the
        // mode unchanged.
        if (hashed_texture_pack_flush_dumps(s->hashed, message, sizeof message) < 0) {
            s->last_error = message;
            s->dump_halted = true;
            return;
        }
        // Replacements may still need the mode after dumping ends.
        mode = s->replacements;
    }
    gr_set_option(GPU_OPTION_HD_TEXTURE_MODE, mode);
    s->dump = on != 0;
    s->dump_halted = false;
}

void gpu_hd_textures_set_vram(uint16_t* vram_words) {
    g_vram = vram_words;
    // Another VRAM buffer makes the tracked uploads meaningless. gpu_hd_textures_bind_vram changes
    // the pointer and keeps them.
    if (g_session) reset_tracking(*g_session);
}

void gpu_hd_textures_bind_vram(uint16_t* vram_words) { g_vram = vram_words; }

void gpu_hd_textures_suppress_dumps(int suppress) { g_dumps_suppressed = suppress != 0; }

void gpu_hd_textures_get_diag(GpuHdTextureDiag* g) {
    static const char kEmpty[] = "";
    if (!g) return;
    *g = GpuHdTextureDiag{};
    // Both texts are set even without a session, so a caller can print them without a null test.
    g->root = g->diagnostic = kEmpty;
    Session* s = g_session.get();
    if (!s) return;
    // Must come before the counters are copied, and the fields set below must follow that copy or
    // it would overwrite them.
    gr_render_thread_sync("hd_diag");
    *g = s->counters;
    // Points into the session, so it is good until the session is replaced or shut down.
    g->root = s->folder.c_str();
    g->replacements = s->replacements;
    g->active = s->replacements || s->dump;
    // Reads as off after a failed dump, though the switch itself is still on.
    g->dump = s->dump && !s->dump_halted;
    g->format = s->numbered ? 1 : 2;
    HashedTexturePackInfo hi{};
    hashed_texture_pack_get_info(s->hashed, &hi);
    g->dumped_textures = hi.dumped_textures;
    g->pending_dump_sources = hi.pending_dump_sources;
    g->decoded_images = hi.decoded_images;
    g->decode_evictions = hi.decode_evictions;
    g->decoded_bytes = hi.decoded_bytes;
    g->replacement_count = hi.replacement_count;
    if (s->numbered) {
        HdTexturePackInfo ni{};
        hd_texture_pack_get_info(s->numbered, &ni);
        g->replacement_count = ni.replacements;
    }
    std::string text = hi.diagnostic ? hi.diagnostic : "";
    if (!s->last_error.empty()) {
        if (!text.empty()) text += "; ";
        text += s->last_error;
    }
    // Returned texts stay valid for the session's life: one pooled copy per change of text.
    if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text) s->diagnostic_texts.push_back(text);
    g->diagnostic = s->diagnostic_texts.back().c_str();
}

unsigned gpu_hd_textures_debug_uploads_at(int x, int y, char* text, size_t size) {
    if (text && size) text[0] = 0;
    if (!g_session) return 0;
    // A Hashed-only session passes a null pack, which gives 0. Negative coordinates turn into very
    // large unsigned values and match no fragment.
    return unsigned(hd_texture_pack_debug_uploads_at(g_session->numbered, uint32_t(x), uint32_t(y), text, size));
}

}  // extern "C"
