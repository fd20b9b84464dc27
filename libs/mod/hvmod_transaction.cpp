// hvmod_transaction.cpp — the guarded, all-or-nothing patch transaction of the shared mod library.
#include "libs/mod/hvmod.h"
#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_package.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "libs/mod/hvmod_sha256.h"

namespace HolvanMod {
namespace {

// One pointer per thread, set by ActiveScope and read by state(), so calls running on different
// threads each see their own context.
thread_local Runtime* active_runtime = nullptr;

constexpr uint64_t kMaxEntries = 4096;
constexpr uint64_t kMaxPatchedBytes = 268435456; // 256 MiB over all patches of one call


// Returns 0 to 15, or -1 for anything else. Uppercase digits are refused too.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
// The length is checked first, so the loop stays inside the text. Accepting lowercase only gives
// each digest a single spelling, which matters because apply compares digests as plain strings.
bool lower_hex64(const char* text) {
    if (!text || std::strlen(text) != 64) return false;
    for (int i = 0; i < 64; ++i)
        if (hex_digit(text[i]) < 0) return false;
    return true;
}

// One accepted entry; its bytes lie at `offset` in the call's three byte buffers (the expected
// bytes, the replacement bytes, and the saved bytes that `read` fills for the guard and any
// restoration), copied once so the caller's arrays are not read after the checks.
struct Patch {
    // Kept as a string because the engine callbacks take it as a C string.
    std::string space;
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};
struct PatchBytes {
    // The three buffers have the same size and layout, so one offset and length address a patch in
    // each of them.
    std::vector<uint8_t> expected, replacement, saved;
};

// Stores the message for hvmod_error and returns 0, so callers can write `return refuse(...)`.
int refuse(Runtime& rt, const char* text) {
    rt.error = text;
    return 0;
}

// Writes the saved bytes of patches [0, count) back, last first, and aborts the engine's transaction.
int roll_back(Runtime& rt, const std::vector<Patch>& patches, const PatchBytes& bytes, size_t count,
              const hvmod_engine& engine) {
    // A failed write does not stop the loop: the remaining patches are still put back, and only
    // the return value tells the outcomes apart, 0 when all bytes were restored and -1 when some
    // were not.
    bool restored = true;
    for (size_t i = count; i-- > 0;) {
        const Patch& p = patches[i];
        if (!engine.write(engine.user, p.space.c_str(), p.address, bytes.saved.data() + p.offset, p.length))
            restored = false;
    }
    engine.end(engine.user, 0);
    if (restored) return refuse(rt, "Activation rolled back");
    rt.error = "Byte restoration failed; stop guest execution";
    return -1;
}

// Runs in two halves. Up to engine->begin it only checks and copies, so a refusal there has not
// touched the engine's memory; after it come the guard, the writes and the hooks. Returns 1 on
// success, 0 when refused or rolled back and -1 when restoration failed.
int apply(Runtime& rt, const hvmod_patch* patches, uint64_t patch_count, const char* const* hooks,
          uint64_t hook_count, const hvmod_engine* engine, uint8_t out[32]) {
    // The engine must name the same plan and target that hvmod_bind_plan stored. claim_hook is
    // required only when there are hooks, and patches may be null only when patch_count is 0.
    const bool plan_ok =
        rt.committed && engine && engine->plan_identity && engine->target_identity &&
        rt.target_game_id == engine->plan_identity && rt.target_rom_sha256 == engine->target_identity &&
        engine->begin && engine->read && engine->write && engine->end && (patches || patch_count == 0) &&
        (hook_count > 0 ? hooks && engine->claim_hook && hook_count <= kMaxEntries && patch_count <= kMaxEntries
                        : patch_count <= kMaxEntries);
    if (!plan_ok) return refuse(rt, "Invalid or uncommitted activation plan");

    // The transaction identity is a hash over the plan digest, the target, then each patch and
    // hook in the caller's order, so the same patches in another order give another identity.
    std::vector<uint8_t> ident(rt.identity, rt.identity + 32);
    identity_text(ident, rt.target_game_id);
    identity_text(ident, rt.target_rom_sha256);

    std::vector<Patch> work;
    work.reserve(patch_count);
    PatchBytes bytes;
    // The accepted ranges by (space, first address) -> end; disjoint, so a new range can only
    // meet the range that starts at or before it and the one that starts after it.
    std::map<std::pair<size_t, uint64_t>, uint64_t> claimed; // (index in `spaces`, first) -> end
    std::vector<std::string> spaces;
    uint64_t total = 0;
    for (uint64_t i = 0; i < patch_count; ++i) {
        const hvmod_patch& e = patches[i];
        // total never exceeds the limit, so the subtraction cannot wrap. The last test refuses a
        // range whose end wraps past 2^64: address 0xFFFFFFFFFFFFFFF0 with length 16 gives 0,
        // which is below the address.
        if (!e.space || !valid_id(e.space) || e.length == 0 || !e.expected || !e.replacement ||
            e.length > kMaxPatchedBytes - total || e.address + e.length < e.address)
            return refuse(rt, "Invalid patch extent");
        total += e.length;
        const uint64_t end = e.address + e.length;
        // Spaces are numbered in order of first use, so the map compares small numbers and equal
        // addresses in different spaces do not clash.
        size_t space = 0;
        while (space < spaces.size() && spaces[space] != e.space) ++space;
        if (space == spaces.size()) spaces.emplace_back(e.space);
        const std::pair<size_t, uint64_t> key{space, e.address};
        // Entries usually come in ascending order: then only the last range can meet this one.
        auto next = claimed.empty() || claimed.rbegin()->first < key ? claimed.end() : claimed.lower_bound(key);
        // A range with the same start is found here as well, because lower_bound returns an equal
        // key.
        if (next != claimed.end() && next->first.first == space && next->first.second < end)
            return refuse(rt, "Overlapping patch claims");
        if (next != claimed.begin()) {
            const auto before = std::prev(next);
            // Ends are exclusive. After 0x100..0x110 is claimed, a patch at 0x108 is refused,
            // since 0x110 > 0x108, while one at 0x110 is accepted as a neighbour.
            if (before->first.first == space && before->second > e.address)
                return refuse(rt, "Overlapping patch claims");
        }
        claimed.emplace_hint(next, key, end);
        Patch p;
        p.space = e.space;
        p.address = e.address;
        // Must be read before the bytes are appended, so that it marks where this patch begins.
        p.offset = bytes.expected.size();
        p.length = e.length;
        bytes.expected.insert(bytes.expected.end(), e.expected, e.expected + e.length);
        bytes.replacement.insert(bytes.replacement.end(), e.replacement, e.replacement + e.length);
        identity_text(ident, p.space);
        identity_text(ident, std::to_string(p.address));
        identity_text(ident, e.expected, e.length);
        identity_text(ident, e.replacement, e.length);
        work.push_back(std::move(p));
    }
    // Sized before the engine transaction begins, so each read below has its full room.
    bytes.saved.assign(bytes.expected.size(), 0);
    std::vector<std::string> claims;
    for (uint64_t i = 0; i < hook_count; ++i) {
        const char* h = hooks[i];
        // Hook names follow the same spelling rule as space names, and naming one twice refuses
        // the whole call.
        if (!h || !valid_id(h)) return refuse(rt, "Invalid or duplicate hook claim");
        for (const std::string& c : claims)
            if (c == h) return refuse(rt, "Invalid or duplicate hook claim");
        claims.emplace_back(h);
        identity_text(ident, claims.back());
    }
    uint8_t transaction[32];
    hvmod_sha256_compute(ident.data(), ident.size(), transaction);

    if (!engine->begin(engine->user)) return refuse(rt, "Engine transaction unavailable");
    // All patches are read and compared before the first write, so a mismatch in the last one
    // still leaves memory unchanged and needs no restoration. The saved bytes are what roll_back
    // writes later.
    for (const Patch& p : work) {
        uint8_t* saved = bytes.saved.data() + p.offset;
        if (!engine->read(engine->user, p.space.c_str(), p.address, saved, p.length) ||
            std::memcmp(saved, bytes.expected.data() + p.offset, p.length) != 0) {
            engine->end(engine->user, 0);
            return refuse(rt, "Expected-byte guard failed");
        }
    }
    for (size_t i = 0; i < work.size(); ++i) {
        const Patch& p = work[i];
        // On failure the count is i + 1, so the failing patch is restored too: the engine may have
        // written part of it.
        if (!engine->write(engine->user, p.space.c_str(), p.address, bytes.replacement.data() + p.offset, p.length))
            return roll_back(rt, work, bytes, i + 1, *engine);
    }
    // Hooks are claimed only after all patches are in place, so a refused hook has to restore
    // every patch.
    for (const std::string& c : claims)
        if (!engine->claim_hook(engine->user, c.c_str())) return roll_back(rt, work, bytes, work.size(), *engine);
    engine->end(engine->user, 1);
    // The caller's buffer is written only on success; out may be null.
    if (out) std::memcpy(out, transaction, 32);
    rt.error.clear();
    return 1;
}

}  // namespace

// Accepts 1 to 96 characters from a-z, 0-9, '-', '.' and '_', with no dot at either end.
bool valid_id(const std::string& id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    // Windows reserves device names even with an extension, so only the part before the first dot
    // counts: "con.data" and "com1" are refused, "com10" and "console" pass.
    const std::string stem = id.substr(0, id.find('.'));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
    if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        return false;
    return true;
}

// Puts the length in front as eight little-endian bytes, so neighbouring fields cannot run
// together: "ab" then "c" gives other bytes than "a" then "bc".
void identity_text(std::vector<uint8_t>& out, const void* data, uint64_t length) {
    uint8_t count[8];
    for (int i = 0; i < 8; ++i) count[i] = static_cast<uint8_t>(length >> (8 * i));
    out.insert(out.end(), count, count + 8);
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + length);
}
void identity_text(std::vector<uint8_t>& out, const std::string& text) { identity_text(out, text.data(), text.size()); }

// Remembers the previous context, so nested scopes on one thread restore it in turn, also when an
// exception leaves the scope.
ActiveScope::ActiveScope(Runtime* rt) : saved_(active_runtime) { active_runtime = rt; }
ActiveScope::~ActiveScope() { active_runtime = saved_; }

// Call it only from inside a catch block: it rethrows the current exception to find its type, and
// without one the bare throw ends the program.
int caught(Runtime& rt) {
    try {
        throw;
    } catch (const std::exception& e) {
        rt.error = e.what();
    } catch (...) {
        rt.error = "Mod core operation failed";
    }
    return 0;
}

Runtime& state() {
    if (!active_runtime) throw std::logic_error("no active mod context");
    return *active_runtime;
}

}  // namespace HolvanMod

extern "C" {

hvmod_context* hvmod_create(void) { return new (std::nothrow) hvmod_context(); }

void hvmod_destroy(hvmod_context* ctx) { delete ctx; }

int hvmod_bind_plan(hvmod_context* ctx, const char* plan_identity, const char* target_identity,
                    const char* plan_digest_hex) {
    if (!ctx) return 0;
    HolvanMod::Runtime& rt = ctx->runtime;
    HolvanMod::ActiveScope scope(&rt);
    try {
        if (!plan_identity || !*plan_identity || !HolvanMod::lower_hex64(target_identity) ||
            !HolvanMod::lower_hex64(plan_digest_hex))
            return HolvanMod::refuse(rt, "Invalid resolved-plan identity");
        uint8_t digest[32];
        for (int i = 0; i < 32; ++i)
            digest[i] = static_cast<uint8_t>(HolvanMod::hex_digit(plan_digest_hex[2 * i]) << 4 |
                                             HolvanMod::hex_digit(plan_digest_hex[2 * i + 1]));
        // Both copies are made before the record changes, so running out of memory here leaves the
        // earlier binding whole; the moves that follow do not allocate.
        std::string plan = plan_identity, target = target_identity;
        rt.target_game_id = std::move(plan);
        rt.target_rom_sha256 = std::move(target);
        rt.committed = true;
        std::memcpy(rt.identity, digest, 32);
        rt.error.clear();
        return 1;
    } catch (...) {
        return HolvanMod::caught(rt);
    }
}

void hvmod_identity(hvmod_context* ctx, uint8_t out[32]) {
    if (ctx && out) std::memcpy(out, ctx->runtime.identity, 32);
}

// The pointer refers to the context's own string, so it holds only until the next call that
// changes the error or destroys the context.
const char* hvmod_error(hvmod_context* ctx) { return ctx ? ctx->runtime.error.c_str() : "Null mod context"; }

int hvmod_apply(hvmod_context* ctx, const hvmod_patch* patches, uint64_t patch_count, const char* const* hooks,
                uint64_t hook_count, const hvmod_engine* engine, uint8_t out[32]) {
    if (!ctx) return 0;
    HolvanMod::Runtime& rt = ctx->runtime;
    HolvanMod::ActiveScope scope(&rt);
    try {
        // Exceptions must not cross the C interface, so they become an error text and the result
        // 0.
        return HolvanMod::apply(rt, patches, patch_count, hooks, hook_count, engine, out);
    } catch (...) {
        return HolvanMod::caught(rt);
    }
}

int hvmod_sha256_bytes(const void* data, uint64_t length, uint8_t out[32]) {
    if (!out || (!data && length > 0)) return 0;
    hvmod_sha256_compute(data, length, out);
    return 1;
}

}  // extern "C"
