// savestate_requests.cpp — save-state requests and the safe-point poll (see savestate_requests.h).
//
// Sections:
//   1. Request state
//   2. Guards and requests
//   3. Queries and takes
//   4. Resume PC
//   5. The poll: checkpoint, save, replay anchor, load
#include "runtime/state/savestate_requests.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_internal.h"
#include "runtime/state/savestate_store.h"

using namespace savestate;

extern "C" {
// Records save, load, anchor and checkpoint requests and carries them out later, when the
// interrupt check calls savestate_poll. A request function runs its guards, stores the work and
// raises this word; the poll then serves a checkpoint, a save and a load, in that order. An anchor
// joins two steps: the save step captures an image and stages it as a load, and the anchor is
// ready once that load succeeds. Outcomes stay in flags and status fields for callers to collect.
// Code that drops a request recomputes this word through update_pending_flag, since a rewind load
// may still need it set.
int g_psx_savestate_pending = 0;
}

namespace {

// =================================================================================================
// 1. Request state
// =================================================================================================

constexpr double kSaveDeferLimitMs = 2000.0;
// Bounds both a staged state image and a slot's residency file: 64 << 20 = 67,108,864 bytes.
constexpr size_t kMaxBlobBytes = 64u << 20;
// Bounds a state read by path (16,777,216 bytes), so a file meets this lower limit before
// stage_blob applies the larger one.
constexpr size_t kMaxLoadFileBytes = 16u << 20;
// One memory card's image, 128 KiB. The anchor stores two back to back, card 0 at offset 0 and
// card 1 at offset 131072.
constexpr size_t kCardBytes = 131072;
// Counts the terminator, so the longest path accepted for a quiet save is 1023 bytes.
constexpr size_t kSaveFileBytes = 1024;
// Passed to the front end as the kind of request and also stored in status_last_load, where
// non-zero is reported as "load".
constexpr int kSave = 0, kLoad = 1;

// The one record shared by requests, queries and the poll. A slot of -1 means no request. The
// failed and completed flags stay set until their take function reads them or a new request of
// that kind resets them.
struct Requests {
    int save_pending = -1;
    int load_pending = -1;  // 0 for a staged blob
    // The slot whose save is waiting for a usable resume PC, -1 when none is; save_defer_t0 is the
    // now_ms value at which that wait began.
    int save_defer_slot = -1;
    double save_defer_t0 = 0;
    // Owned here and freed by drop_blob. While it is set, serve_load loads it instead of a slot
    // file.
    uint8_t* load_blob = nullptr;
    size_t load_blob_len = 0;
    int load_blob_quiet = 0;
    int save_failed = 0, load_failed = 0, load_completed = 0;
    // The PC written into the last successful slot or path save; 0 while a new request waits and
    // after a failure.
    uint32_t last_save_pc = 0;
    int title_blocked = 0;
    // An anchor moves from anchor_pending (image not yet made) to anchor_wait_load (its image
    // staged as a load) to anchor_result: 1 ready, -1 failed, 0 nothing to take.
    int anchor_pending = 0, anchor_wait_load = 0, anchor_result = 0;
    uint8_t* anchor_blob = nullptr;
    size_t anchor_len = 0;
    uint8_t anchor_cards[2 * kCardBytes] = {};
    // Bit 0 for card 0 and bit 1 for card 1, set when that card was exported; 3 means both halves
    // of anchor_cards are filled.
    int anchor_cards_mask = 0;
    SaveStateCheckpointFn checkpoint_fn = nullptr;
    int checkpoint_deferred_logged = 0;
    // Goes up once per finished save or load, so a caller can tell a new outcome from the old one.
    // A successful anchor raises it twice: once when its image is staged, once when that image is
    // loaded.
    uint32_t status_generation = 0;
    int status_last_ok = 0, status_last_load = 0, status_last_slot = -1;
    uint32_t status_polls = 0;
    // Points at string literals only, so nothing frees it.
    const char* status_wait = "";
    char status_error[96] = "";  // why the last request failed, when it did and a reason is known
    uint32_t load_trace_generation = 0;
    char save_file[kSaveFileBytes] = "";  // a quiet save goes here instead of a slot file
};
Requests r;

// Leaves out rewind loads, which update_pending_flag adds itself; savestate_poll relies on this to
// return early when only rewind is waiting.
bool any_pending() { return r.save_pending >= 0 || r.load_pending >= 0 || r.checkpoint_fn; }

// Clears the quiet flag along with the buffer, so a later load does not inherit it. Leaves
// load_pending alone: a caller that abandons the load must reset that too.
void drop_blob() {
    std::free(r.load_blob);
    r.load_blob = nullptr;
    r.load_blob_len = 0;
    r.load_blob_quiet = 0;
}

// Carries the reason text to the front end, while notify reports just success or failure. Both do
// nothing when the host has not installed the call.
void refused(int kind, int slot, const char* text) { call_if(calls().frontend_refused, kind, slot, text); }
void notify(int kind, int slot, int ok) { call_if(calls().frontend_notify, kind, slot, ok); }

// =================================================================================================
// 2. Guards and requests
// =================================================================================================

// The player's requests wait for the netplay session's synced path (host) or are not theirs (guest).
bool refused_by_netplay() {
    if (!netplay_active()) return false;
    std::fprintf(stderr, call_or(0, calls().netplay_is_host) ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                                              : "savestate: netplay guest cannot save/load (host-only)\n");
    return true;
}

// An anchor in flight (silently), then what the game mode and the mod set allow.
bool refused_by_mode(int kind, int slot, bool tell) {
    // Blocks both saves and loads while an anchor is being made, since either would disturb its
    // save-then-load sequence. Code that advances an anchor has to call the request functions
    // before setting these flags or after clearing them.
    if (r.anchor_pending || r.anchor_wait_load) return true;
    const char* reason = nullptr;
    if (!content_scope_valid())
        reason = "Save states require a verified content plan";
    else if (r.title_blocked)
        reason = "Save states are unavailable in this game mode";
    else if (!call_or(1, calls().netplay_savestates_supported))
        reason = "Save states are unavailable in this netplay mode";
    if (!reason) return false;
    std::fprintf(stderr, "savestate: %s\n", reason);
    if (tell) refused(kind, slot, reason);
    return true;
}

// Without a configured store there are no slot names to build and no BIOS checksum or entry PC to
// match an image against.
bool refused_unconfigured(int kind, int slot, bool tell) {
    if (configured()) return false;
    std::fprintf(stderr, "savestate: not configured\n");
    if (tell) refused(kind, slot, "Save states are not available yet");
    return true;
}

// A slot outside 0..11 and the quick slot names no file: the request is refused, silently (the
// callers that take a slot from outside say why themselves), and never falls back on another slot.
bool slot_in_range(int slot) { return slot >= 0 && slot <= kQuickSlot; }

// A recorded request: the status starts over (a slot's request also names itself as the last) and
// the interrupt check polls at every check.
void note_request(int kind, int slot) {
    // "boundary" is what the status shows until the first poll replaces it with the reason it
    // found.
    r.status_polls = 0;
    r.status_wait = "boundary";
    // A staged blob passes -1, which leaves the last operation and slot in the status as they
    // were.
    if (slot >= 0) {
        r.status_last_load = kind;
        r.status_last_slot = slot;
    }
    g_psx_savestate_pending = 1;
}

// A newer save replaces one still waiting. Resetting save_defer_slot gives it a full deferral
// period, and emptying save_file sends it to the slot even if the replaced request was a quiet
// save to a path.
int request_save_inner(int slot, bool tell) {
    if (refused_by_mode(kSave, slot, tell) || refused_unconfigured(kSave, slot, tell) ||
        !slot_in_range(slot))
        return 0;
    r.save_pending = slot;
    r.save_failed = 0;
    r.last_save_pc = 0;
    r.save_defer_slot = -1;
    r.save_file[0] = '\0';
    note_request(kSave, slot);
    return 1;
}

// A refusal leaves an earlier pending load and its flags untouched, because nothing is written
// until all the guards have passed.
int request_load_inner(int slot) {
    if (refused_by_mode(kLoad, slot, true) || refused_unconfigured(kLoad, slot, true) ||
        !slot_in_range(slot))
        return 0;
    if (!hle_scheduler()) {
        std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot "
                             "load states.\n");
        refused(kLoad, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    r.load_pending = slot;
    r.load_failed = 0;
    r.load_completed = 0;
    note_request(kLoad, slot);
    return 1;
}

// Takes a private copy, so the caller keeps ownership of `data` and may free it on return. The
// poll recognises the load by load_blob being set; the slot number 0 recorded with it only marks a
// load as pending.
int stage_blob(const uint8_t* data, size_t length, bool quiet) {
    if (refused_by_mode(kLoad, -1, !quiet)) return 0;
    if (!configured()) {
        std::fprintf(stderr, "savestate: load_blob \xE2\x80\x94 not configured\n");
        return 0;
    }
    if (!data || length == 0 || length > kMaxBlobBytes) return 0;
    if (!hle_scheduler()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // Allocated before the old blob is dropped, so running out of memory leaves a load staged
    // earlier intact.
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", length);
        return 0;
    }
    std::memcpy(copy, data, length);
    drop_blob();
    r.load_blob = copy;
    r.load_blob_len = length;
    r.load_blob_quiet = quiet ? 1 : 0;
    r.load_failed = 0;
    r.load_completed = 0;
    r.load_pending = 0;
    note_request(kLoad, -1);
    return 1;
}

}  // namespace

void savestate::update_pending_flag() {
    // Must run after the request fields have changed, because it derives the word from them.
    // Writing 0 directly would stop the frequent polling that a chosen rewind load depends on.
    g_psx_savestate_pending = any_pending() || rewind_load_waiting() ? 1 : 0;
}

extern "C" {

// The player's entry point: the netplay test comes first, and the guards behind it decide the
// rest.
int savestate_request_save(int slot) { return refused_by_netplay() ? 0 : request_save_inner(slot, true); }
// Skips the netplay test, so the session's synced path can save while netplay is active.
int savestate_request_save_protocol(int slot) { return request_save_inner(slot, true); }

int savestate_request_save_file_quiet(const char* path) {
    if (!path || !*path || std::strlen(path) >= kSaveFileBytes) {
        std::fprintf(stderr, "savestate: cannot save to '%s': the path is empty or too long\n", path ? path : "");
        return 0;
    }
    // The slot number 0 is a placeholder. The path is copied in afterwards because
    // request_save_inner empties save_file; in the other order the save would go to slot 0.
    if (refused_by_netplay() || !request_save_inner(0, false)) return 0;
    std::memcpy(r.save_file, path, std::strlen(path) + 1);
    return 1;
}

int savestate_request_load(int slot) { return refused_by_netplay() ? 0 : request_load_inner(slot); }

int savestate_request_load_protocol(int slot) {
    // serve_load prefers a staged blob to a file, so the blob has to go before a slot is
    // requested. It is dropped even when the slot request below is then refused, and the pending
    // word is recomputed for that case.
    if (r.load_blob) {
        // The pending load was the blob's.
        drop_blob();
        r.load_pending = -1;
        update_pending_flag();
    }
    return request_load_inner(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* data, size_t length) { return stage_blob(data, length, false); }
int savestate_request_load_blob_quiet(const uint8_t* data, size_t length) { return stage_blob(data, length, true); }

int savestate_request_load_file_quiet(const char* path) {
    std::vector<uint8_t> bytes;
    const bool read = read_file(path, 1, kMaxLoadFileBytes, bytes);
    char why[160] = "";
    if (!read) {
        std::fprintf(stderr, "savestate: cannot load '%s': %s\n", path ? path : "",
                     "cannot read it as a file of 1 byte to 16 MiB");
        return 0;
    }
    // Checked before staging so that the caller learns of an incompatible file from the return
    // value, not from a failed load at a later poll.
    if (!boot_state_check_buffer(bytes.data(), bytes.size(), bios_checksum(), entry_pc(), why, sizeof why)) {
        std::fprintf(stderr, "savestate: cannot load '%s': %s\n", path, why[0] ? why : "incompatible state");
        return 0;
    }
    return stage_blob(bytes.data(), bytes.size(), true);
}

// Needs the save and load requests idle, since it will use both.
int savestate_request_anchor(void) {
    if (refused_by_netplay()) return 0;
    if (!hle_scheduler() || r.anchor_pending || r.anchor_wait_load || r.save_pending >= 0 || r.load_pending >= 0)
        return 0;
    // Reserves the save step with slot 0 as a placeholder; serve_save sees anchor_pending and
    // calls make_anchor, so no slot file is written. anchor_pending is set after this call because
    // refused_by_mode rejects requests while it is set.
    if (!request_save_inner(0, true)) return 0;
    // Discards an earlier anchor that nobody took.
    std::free(r.anchor_blob);
    r.anchor_blob = nullptr;
    r.anchor_len = 0;
    r.anchor_result = 0;
    r.anchor_pending = 1;
    return 1;
}

// One callback at a time: a second request returns 0 until the first has been served. It passes
// none of the save and load guards and leaves the status fields alone.
int savestate_request_checkpoint(SaveStateCheckpointFn callback) {
    if (!callback || r.checkpoint_fn) return 0;
    r.checkpoint_fn = callback;
    r.checkpoint_deferred_logged = 0;
    g_psx_savestate_pending = 1;
    return 1;
}

// Marks waiting requests as failed, so callers that poll the take functions see an end to them. A
// requested checkpoint is kept, and through update_pending_flag it keeps the pending word set.
void cancel_pending_states(void) {
    if (r.save_pending >= 0 || r.save_defer_slot >= 0) r.save_failed = 1;
    if (r.load_pending >= 0) r.load_failed = 1;
    r.save_pending = r.load_pending = r.save_defer_slot = -1;
    r.last_save_pc = 0;
    r.save_file[0] = '\0';
    drop_blob();
    // An anchor still being made fails; one that is ready stays for its taker.
    if (r.anchor_pending || r.anchor_wait_load) {
        r.anchor_result = -1;
        std::free(r.anchor_blob);
        r.anchor_blob = nullptr;
        r.anchor_len = 0;
    }
    r.anchor_pending = r.anchor_wait_load = 0;
    update_pending_flag();
}

// =================================================================================================
// 3. Queries and takes
// =================================================================================================

int savestate_pending(void) { return r.save_pending >= 0 || r.load_pending >= 0 ? 1 : 0; }

// Reports a completed load once, then reads 0 until the next. The flag is set before the guest
// resumes, because serve_load may not get control back after that.
int savestate_take_load_completed(void) {
    const int v = r.load_completed;
    r.load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = r.load_failed;
    r.load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = r.save_failed;
    r.save_failed = 0;
    return v;
}

uint32_t savestate_last_save_pc(void) { return r.last_save_pc; }

// Returns 1 for a ready anchor, -1 for a failed one and 0 for neither, and each outcome is given
// out once. Ownership of the image passes to the caller, who frees it with std::free; without an
// `image` pointer it is freed here. `cards` needs room for 2 x 131072 = 262144 bytes, and only the
// halves named in the mask were exported for this anchor.
int savestate_take_anchor(uint8_t** image, size_t* length, uint8_t* cards, int* card_mask) {
    if (r.anchor_result == 0) return 0;
    if (r.anchor_result < 0) {
        r.anchor_result = 0;
        return -1;
    }
    r.anchor_result = 0;
    if (image) *image = r.anchor_blob;
    else std::free(r.anchor_blob);
    if (length) *length = r.anchor_len;
    if (cards) std::memcpy(cards, r.anchor_cards, sizeof r.anchor_cards);
    if (card_mask) *card_mask = r.anchor_cards_mask;
    r.anchor_blob = nullptr;
    r.anchor_len = 0;
    return 1;
}

void savestate_get_status(SaveStateSlotStatus* out) {
    if (!out) return;
    *out = {r.status_generation, g_psx_savestate_pending, r.status_last_ok, r.status_last_load, r.status_last_slot};
}

// Writes the members without enclosing braces, for the caller to place in an object. The wait
// reason is blank unless a save, load or checkpoint is pending, so an old reason is not shown.
int savestate_status_json(char* out, size_t size) {
    if (!out || size == 0) return 0;
    const int n = std::snprintf(out, size,
                                "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,"
                                "\"polls\":%u,\"wait\":\"%s\",\"last_error\":\"%s\"",
                                r.status_generation, g_psx_savestate_pending, r.status_last_ok,
                                r.status_last_load ? "load" : "save", r.status_last_slot, r.status_polls,
                                any_pending() ? r.status_wait : "", r.status_error);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the length it wanted, so a cut text is reported by what fits: 150
    // characters wanted in a 64-byte buffer return 63.
    return size_t(n) < size ? n : int(size - 1);
}

const char* savestate_last_error(void) { return r.status_error; }

int savestate_title_blocked(void) { return r.title_blocked; }
void savestate_set_title_blocked(int blocked) {
    r.title_blocked = blocked ? 1 : 0;
    if (blocked) cancel_pending_states();
}

// =================================================================================================
// 4. Resume PC
// =================================================================================================

int savestate_resume_pc_ok(uint32_t pc) {
    // Accepts a non-zero, word-aligned address that the host can dispatch, except the three MIPS
    // exception vectors listed. Loads pass this function to the image loader as well, so saved and
    // loaded PCs meet the same test.
    return pc != 0 && (pc & 3) == 0 && dispatchable(pc) && pc != 0xBFC00180u && pc != 0x80000000u &&
                   pc != 0x80000080u
               ? 1
               : 0;
}

// The first acceptable candidate wins, so the order is the policy: the interrupt's own resume PC
// when there is one, the caller's hint, the CPU's next PC, then recorded block PCs and finally the
// return address. Returns 0 when none passes; a new candidate needs room in the array of 7.
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint) {
    const MachineImageSaveStateCalls& c = calls();
    uint32_t candidates[7];
    int n = 0;
    if (call_or(0u, c.irq_resume_site)) candidates[n++] = call_or(0u, c.irq_resume_pc);
    candidates[n++] = hint;
    candidates[n++] = cpu ? cpu->next_pc : 0;
    candidates[n++] = call_or(0u, c.compiled_irq_resume_pc);
    candidates[n++] = call_or(0u, c.last_irq_check_pc);
    candidates[n++] = call_or(0u, c.sticky_block_pc);
    candidates[n++] = cpu ? cpu->gpr[31] : 0;
    for (int i = 0; i < n; ++i)
        if (savestate_resume_pc_ok(candidates[i])) return candidates[i];
    return 0;
}

}  // extern "C"

// =================================================================================================
// 5. The poll
// =================================================================================================

namespace {

void serve_checkpoint(CPUState* cpu, uint32_t hint) {
    const uint32_t p = savestate_resolve_resume_pc(cpu, hint);
    // Without a hint, the resolved PC must be the CPU's own next PC; the later candidates are too
    // weak to act on alone. eq29 ignores the top three bits, so 0x80012340 and 0xA0012340 count as
    // the same address.
    const bool usable = ((cpu->next_pc != 0 && eq29(cpu->next_pc, p)) || hint != 0) && safe_at(p) && p != 0 &&
                        dispatchable(p);
    if (!usable) {
        // The request stays set and is tried at each later poll, with no time limit; the message
        // is printed once per request.
        if (!r.checkpoint_deferred_logged)
            std::fprintf(stderr, "savestate: checkpoint deferred: no safe resume PC (hint=0x%08X cpu=0x%08X)\n", hint,
                         cpu->next_pc);
        r.checkpoint_deferred_logged = 1;
        return;
    }
    const SaveStateCheckpointFn fn = r.checkpoint_fn;
    // Cleared before the call, so the callback can request another checkpoint.
    r.checkpoint_fn = nullptr;
    update_pending_flag();
    // The callback receives a copy with the resolved PC filled in, and the running CPU keeps its
    // own next_pc.
    CPUState copy = *cpu;
    copy.next_pc = p;
    fn(&copy, bios_checksum(), entry_pc(), p);
}

// `why` (for a failure) is kept for the status; it is written into JSON, so its quotes and
// backslashes become apostrophes and slashes.
void complete(bool ok, const char* why = "") {
    // Callers clear their request fields first, because the pending word is recomputed at the end.
    // A reason longer than 95 characters is cut; control characters become apostrophes like quotes
    // do, so a"b\c is kept as a'b/c.
    ++r.status_generation;
    r.status_last_ok = ok ? 1 : 0;
    std::snprintf(r.status_error, sizeof r.status_error, "%s", ok || !why ? "" : why);
    for (char* c = r.status_error; *c; ++c)
        if (*c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20) *c = *c == '\\' ? '/' : '\'';
    update_pending_flag();
}

// The residency blob beside a slot save; a save without one removes a stale file, so it can never
// be applied to a newer state.
void write_residency(int slot) {
    char name[kNameBytes];
    if (!slot_file(slot, current_disc(), "hdres", name)) return;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    if (!call_or(0, calls().hd_residency_save, &blob, &size) || !blob || size == 0 ||
        !store_file(name, blob, size_t(size)))
        remove_file(name);
    // The blob belongs to this function after the call, whether or not it was stored; free accepts
    // the null of a host without residency.
    std::free(blob);
}

void write_slot_save(CPUState* cpu, uint32_t hint, int slot, uint32_t p) {
    const bool quiet = r.save_file[0] != '\0';
    // Retired before any work, so a failure is reported once and not retried at the next poll.
    r.save_pending = -1;
    r.save_defer_slot = -1;
    if (hint == 0) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, p);
    char name[kSaveFileBytes];
    bool named;
    if (quiet) {
        // Taken out of the record before save_file is emptied below, so the next save request does
        // not reuse this path.
        std::memcpy(name, r.save_file, sizeof name);
        named = true;
    } else {
        named = slot_file(slot, current_disc(), "pst", name);
    }
    r.save_file[0] = '\0';
    bool ok = false;
    char why[80] = "the slot has no file name";
    if (named) {
        CPUState copy = *cpu;
        copy.next_pc = p;
        ensure_folder_of(name);
        // The thumbnail goes first: when it cannot be written, the slot keeps its old state and
        // picture. When the state then fails, the new picture would show a state the slot does not
        // hold, so it goes.
        errno = 0;
        // errno is zeroed before each step so that a reason left by an earlier call is not
        // reported for this one. A quiet save has no slot and skips the picture.
        if (!quiet && !savestate_capture_thumb(slot)) {
            std::snprintf(why, sizeof why, "%s", errno ? std::strerror(errno) : "the thumbnail could not be written");
            std::fprintf(stderr, "savestate: thumbnail of slot %d not written (%s)\n", slot, why);
        } else {
            errno = 0;
            ok = boot_state_save(&copy, bios_checksum(), entry_pc(), name) != 0;
            if (!ok) {
                const char* reason = errno ? std::strerror(errno) : "the machine state could not be captured";
                std::snprintf(why, sizeof why, "%s", reason);
                if (!quiet) savestate_remove_thumb(slot);
            }
        }
    }
    r.last_save_pc = ok ? p : 0;
    r.save_failed = ok ? 0 : 1;
    // Written only after the state itself succeeded, so a failed save leaves the slot's existing
    // residency file alone.
    if (ok && !quiet) write_residency(slot);
    complete(ok, why);
    if (ok)
        std::fprintf(stderr, "savestate: SAVED slot %d @ pc=0x%08X -> %s\n", slot, p, name);
    else if (named)
        std::fprintf(stderr, "savestate: SAVE FAILED slot %d @ pc=0x%08X -> %s (%s)\n", slot, p, name, why);
    if (!quiet) notify(kSave, slot, ok ? 1 : 0);
}

// A replay anchor: the memory cards and a compressed image, staged at once as a quiet blob load so
// that the replay starts from a state that has just been loaded.
void make_anchor(CPUState* cpu, uint32_t p) {
    r.save_pending = -1;
    r.save_defer_slot = -1;
    // Cleared before the image is staged below: stage_blob goes through refused_by_mode, which
    // would turn the load away while an anchor is pending.
    r.anchor_pending = 0;
    CPUState copy = *cpu;
    copy.next_pc = p;
    r.anchor_cards_mask = 0;
    for (int card = 0; card < 2; ++card)
        if (call_or(-1, calls().memcard_export, card, r.anchor_cards + kCardBytes * size_t(card)) == 0)
            r.anchor_cards_mask |= 1 << card;
    uint8_t* image = nullptr;
    size_t length = 0;
    // All three must succeed: replay support for the cards, the image, and its staging. Staging
    // copies the image, so this buffer remains the anchor's own and is kept for
    // savestate_take_anchor.
    if (call_or(0, calls().memcard_replay_supported) &&
        boot_state_save_buffer(&copy, bios_checksum(), entry_pc(), &image, &length) &&
        savestate_request_load_blob_protocol(image, length)) {
        // Set after staging, since the protocol call marks the blob as not quiet; the front end is
        // then not notified of this internal load.
        r.load_blob_quiet = 1;
        r.anchor_blob = image;
        r.anchor_len = length;
        r.anchor_wait_load = 1;
        r.status_last_ok = 1;
    } else {
        std::free(image);
        r.anchor_result = -1;
        r.save_failed = 1;
        r.status_last_ok = 0;
    }
    ++r.status_generation;
    update_pending_flag();
}

// False while the save is deferred for a safe resume PC (the load waits too).
bool serve_save(CPUState* cpu, uint32_t hint) {
    const MachineImageSaveStateCalls& c = calls();
    const int slot = r.save_pending;
    const uint32_t p = savestate_resolve_resume_pc(cpu, hint);
    const int safe = safe_at(p);
    const uint32_t site = call_or(0u, c.irq_resume_site);
    // Requires a usable PC and either a hint or agreement with the CPU's next PC. With hint 0,
    // next_pc 0 and a return address of 0x80012340, the resolver may offer that address, yet the
    // save is still deferred.
    if (p != 0 && dispatchable(p) && safe && (hint != 0 || (cpu->next_pc != 0 && eq29(p, cpu->next_pc)))) {
        if (r.anchor_pending)
            make_anchor(cpu, p);
        else
            write_slot_save(cpu, hint, slot, p);
        return true;
    }
    const uint32_t compiled = call_or(0u, c.compiled_irq_resume_pc), last = call_or(0u, c.last_irq_check_pc),
                   sticky = call_or(0u, c.sticky_block_pc);
    // Starts the clock at the first failed attempt for this slot and logs it once; later polls
    // skip this and keep the original start time.
    if (r.save_defer_slot != slot) {
        r.save_defer_slot = slot;
        r.save_defer_t0 = now_ms();
        std::fprintf(stderr,
                     "savestate: deferring slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X "
                     "compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                     slot, hint, cpu->next_pc, compiled, last, sticky, cpu->gpr[31], safe, int(site));
    }
    // A wait that began at 10,000 ms still defers at 11,999 and fails at 12,000. The limit is
    // checked only when a poll gets this far, so time spent held back by the poll's own guards
    // delays the failure.
    if (now_ms() - r.save_defer_t0 < kSaveDeferLimitMs) return false;
    // Read before save_file is emptied; afterwards a quiet save would look like a slot save and be
    // announced to the front end.
    const bool quiet = r.save_file[0] != '\0';
    r.save_pending = -1;
    r.save_defer_slot = -1;
    r.save_file[0] = '\0';
    r.last_save_pc = 0;
    r.save_failed = 1;
    complete(false, "no safe resume PC");
    std::fprintf(stderr,
                 "savestate: SAVE FAILED slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                 "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 slot, hint, cpu->next_pc, compiled, last, sticky, cpu->gpr[31], safe, int(site));
    // A failed anchor reports through anchor_result, not as a failed save of slot 0, which the
    // player did not ask for.
    if (r.anchor_pending) {
        r.anchor_pending = 0;
        r.anchor_result = -1;
    } else if (!quiet) {
        notify(kSave, slot, 0);
    }
    return true;
}

bool load_trace_on() {
    // Read once, at the first load served, and fixed for the rest of the run.
    static const bool on = vessik_env_record().state.netplay_load_trace.on;
    return on;
}

void load_trace(const char* stage, const char* source, int slot, CPUState* cpu) {
    if (!load_trace_on()) return;
    // Stays all zero when the host offers no digest call, so the line keeps its layout.
    uint32_t d[11] = {};
    call_if(calls().load_trace_digests, cpu, d);
    std::fprintf(stderr,
                 "savestate: load_trace gen=%u stage=%s source=%s slot=%d sim=%u pc=%08x core=%08x cpu=%08x clk=%08x "
                 "timers=%08x ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x\n",
                 r.load_trace_generation, stage, source, slot, call_or(0u, calls().netplay_sim_tick), cpu->next_pc, d[0],
                 d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10]);
    std::fflush(stderr);
}

// Loads the slot's file: the current disc's, or another roster disc's, mounted for it. A reason for
// the player, when there is one, goes to the front end (and *told is set).
bool load_slot_file(CPUState* cpu, int slot, bool tell, bool* told) {
    const int current = current_disc();
    const int resolved = resolve_disc(slot);
    // Without a disc scope the name has no disc part. Otherwise the disc found for the slot wins:
    // with disc 1 current and the slot resolving to 2, disc 2's file is loaded; with nothing
    // found, disc 1's is tried.
    const int disc = current <= 0 ? 0 : (resolved ? resolved : current);
    char name[kNameBytes];
    if (!slot_file(slot, disc, "pst", name)) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
        r.load_failed = 1;
        return false;
    }
    char reason[96] = "";
    bool ok = false;
    if (disc == current) {
        ok = boot_state_load_checked(name, bios_checksum(), entry_pc(), cpu, savestate_resume_pc_ok) != 0;
    } else {
        std::vector<uint8_t> head;
        char why[160] = "";
        // Only the first 256 bytes are examined, before anything is mounted, so an incompatible
        // state does not cause a disc change.
        const bool compatible = read_head(name, 256, head) && boot_state_check_buffer(head.data(), head.size(),
                                                                                       bios_checksum(), entry_pc(),
                                                                                       why, sizeof why);
        if (!compatible) {
            std::fprintf(stderr, "savestate: slot %d (disc %d) is not a state of this build\n", slot, disc);
        } else if (!call_or(0, calls().disc_restore_begin, roster_position(disc))) {
            std::snprintf(reason, sizeof reason, "This state needs disc %d, which could not be mounted", disc);
        } else {
            ok = boot_state_load_checked(name, bios_checksum(), entry_pc(), cpu, savestate_resume_pc_ok) != 0;
            // Tells the host whether the load succeeded, so each successful begin is paired with
            // one end on either outcome.
            call_or(0, calls().disc_restore_end, ok ? 1 : 0);
            if (ok) {
                // Has to happen before serve_load applies the residency file, whose name is built
                // from the current disc.
                savestate_set_disc_scope(disc);
                psx_rewind_discard_history();
                call_if(calls().menu_slots_changed);
                std::fprintf(stderr, "savestate: slot %d mounted disc %d for its state\n", slot, disc);
            }
        }
    }
    if (!ok) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, name);
        if (reason[0]) {
            std::fprintf(stderr, "savestate: %s\n", reason);
            if (tell) refused(kLoad, slot, reason);
            *told = true;
        }
        r.load_failed = 1;
    }
    return ok;
}

// The slot's residency file for the (now) current disc, when there is one of 1 byte to 64 MiB.
void apply_slot_residency(int slot) {
    // Runs as its own function so that the vector is destroyed before the guest resumes. A missing
    // or rejected file does not undo the load.
    char name[kNameBytes];
    std::vector<uint8_t> blob;
    if (!slot_file(slot, current_disc(), "hdres", name) || !read_file(name, 1, kMaxBlobBytes, blob)) return;
    if (!call_or(0, calls().hd_residency_load, static_cast<const uint8_t*>(blob.data()), uint64_t(blob.size())))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     slot);
}

void serve_load(CPUState* cpu, uint32_t hint) {
    const uint32_t p = savestate_resolve_resume_pc(cpu, hint);
    // The load stays pending and is tried again at the next poll; unlike a save, it has no time
    // limit. The PC found here serves this test alone, and the guest resumes at the next_pc the
    // loaded image supplies.
    if (!safe_at(p)) return;
    const int slot = r.load_pending;
    const bool blob = r.load_blob != nullptr;
    const char* source = blob ? "blob" : "file";
    // Read now because drop_blob clears the quiet flag. Quiet blobs send no result to the front
    // end.
    const bool tell = !(blob && r.load_blob_quiet);
    ++r.load_trace_generation;
    r.load_pending = -1;
    update_pending_flag();
    const double t0 = now_ms();

    // Zeroed because the release near the end also runs when the capture itself failed.
    MachineSave rollback{};
    bool ok = false, told = false;
    // Nothing is loaded without a way back: if the present machine cannot be captured, the request
    // fails with the machine untouched.
    if (!machine_save_take(&rollback, cpu, bios_checksum(), entry_pc(), kMachineSaveWhole)) {
        drop_blob();
        r.load_failed = 1;
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        if (tell) notify(kLoad, slot, 0);
    } else {
        load_trace("before_apply", source, slot, cpu);
        if (blob) {
            ok = boot_state_load_buffer_checked(r.load_blob, r.load_blob_len, bios_checksum(), entry_pc(), cpu,
                                                savestate_resume_pc_ok) != 0;
            if (!ok) {
                std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", r.load_blob_len,
                             entry_pc());
                r.load_failed = 1;
            }
            // Freed on success and failure alike; an anchor's own copy lives in anchor_blob and is
            // not affected.
            drop_blob();
        } else {
            ok = load_slot_file(cpu, slot, tell, &told);
        }
        if (ok) {
            const double restored = now_ms();
            load_trace("after_restore", source, slot, cpu);
            // Released here, not at the end, because resume_at below may not return and would leak
            // it.
            machine_save_release(&rollback);
            machine_image_resync_after_load(cpu);
            r.load_completed = 1;
            // This load was the second half of an anchor, so the anchor can now be taken.
            if (r.anchor_wait_load) {
                r.anchor_wait_load = 0;
                r.anchor_result = 1;
            }
            complete(true);
            call_if(calls().frontend_loaded);
            if (!blob) apply_slot_residency(slot);
            const double end = now_ms();
            std::fprintf(stderr, "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f "
                                 "poll_total=%.1f ms)%s\n",
                         slot, cpu->next_pc, restored - t0, end - restored, end - t0, blob ? " [blob]" : "");
            if (tell) notify(kLoad, slot, 1);
            load_trace("before_resume", source, slot, cpu);
            // Does not return on the real machine: nothing here may still own memory.
            call_if(calls().resume_at, cpu->next_pc);
            return;
        }
        // A reason already sent through refused takes the place of the plain failure notice, so
        // the player is told once.
        if (tell && !told) notify(kLoad, slot, 0);
        // The loader may have applied part of the failed image.
        machine_save_restore(&rollback, cpu, nullptr, 0);
    }
    machine_save_release(&rollback);
    // The anchor's image could not be loaded back or the rollback capture failed, so the anchor
    // fails and its image is freed.
    if (r.anchor_wait_load) {
        r.anchor_wait_load = 0;
        r.anchor_result = -1;
        std::free(r.anchor_blob);
        r.anchor_blob = nullptr;
        r.anchor_len = 0;
    }
    complete(false);
}

}  // namespace

// Each guard below leaves the requests untouched and records why, so the same work is tried at a
// later poll.
extern "C" void savestate_poll(CPUState* cpu, uint32_t hint) {
    if (!any_pending() || !cpu) return;
    const MachineImageSaveStateCalls& c = calls();
    ++r.status_polls;
    // Host code is running on the guest's behalf in these cases, or guest time is stopped. Missing
    // host calls count as idle.
    if (call_or(0, c.mod_function_entry_active)) {
        r.status_wait = "mod_callback";
        return;
    }
    if (!mod_ready()) {
        r.status_wait = "mod_snapshot";
        return;
    }
    if (call_or(0, c.host_call_depth) != 0 || call_or(0, c.func_override_active) || call_or(0, c.guest_time_frozen)) {
        r.status_wait = "host_continuation";
        return;
    }
    r.status_wait = "resume_pc";
    // A checkpoint that is still deferred does not hold back the save or the load.
    if (r.checkpoint_fn) serve_checkpoint(cpu, hint);
    // A deferred save keeps the load waiting: running the load first would replace the very state
    // that was to be saved.
    if (r.save_pending >= 0 && !serve_save(cpu, hint)) return;
    // load_pending is tested after the save step, so the image make_anchor has just staged can be
    // loaded in the same poll.
    if (r.load_pending >= 0) serve_load(cpu, hint);
}
