// rewind.cpp — the rewind history, its capture and load at safe points, and the overlay's state and
// navigation (see rewind.h).
//
// Sections:
//   1. Settings
//   2. History
//   3. Capture and load at the safe point
//   4. Overlay: toggling, navigation, slide
#include "runtime/state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/config/env/env_record.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"
#include "runtime/state/savestate_internal.h"
#include "runtime/state/savestate_requests.h"
#include "vessik_assert.h"

using namespace savestate;

namespace {

// =================================================================================================
// 1. Settings
// =================================================================================================

constexpr uint32_t kIntervals[] = {1, 4, 8, 12, 15};
constexpr uint32_t kDepths[] = {50, 100, 150, 200};
// Bounds the sum of the entries' residency blobs, 33,554,432 bytes; ring images and thumbnails are
// not counted in it.
constexpr uint64_t kMaxResidencyBytes = 32ull << 20;
constexpr uint32_t kFirstRepeatMs = 280, kRepeatMs = 70;
constexpr double kSlideMs = 180.0;
constexpr uint32_t kVideoRecentFrames = 8;

// A preference of -1 was never set, and resolve() then uses its default: off, interval 15, depth
// 50. The fields below the preferences are the values in force.
struct Settings {
    int enabled_pref = -1, interval_pref = -1, depth_pref = -1;
    int enabled = -1;  // -1: not yet resolved
    uint32_t interval = 15, fmv_interval = 4, depth = 50;
    bool env_enabled = false;  // PSX_REWIND was given
};
Settings st;

// The nearest allowed value, ties to the smaller, above the last the last.
template <size_t N> uint32_t snap(long v, const uint32_t (&allowed)[N]) {
    // With {1, 4, 8, 12, 15}, 6 is 2 from both neighbours and gives 4, 7 gives 8, and 14 gives 15.
    // The list must be ascending.
    if (v <= long(allowed[0])) return allowed[0];
    for (size_t i = 1; i < N; ++i) {
        if (v > long(allowed[i])) continue;
        return v - long(allowed[i - 1]) <= long(allowed[i]) - v ? allowed[i - 1] : allowed[i];
    }
    return allowed[N - 1];
}

// Resolves the settings once: the preferences, then the environment (each number, when set and
// not empty, read as strtol reads it).
void resolve() {
    // Later calls return here, so the setters below must write the values in force themselves once
    // this has run.
    if (st.enabled != -1) return;
    const EnvStateSwitches& env = vessik_env_record().state;
    st.env_enabled = env.rewind.given();
    st.enabled = st.env_enabled ? (env.rewind.on ? 1 : 0) : (st.enabled_pref > 0 ? 1 : 0);
    long interval = st.interval_pref > 0 ? st.interval_pref : 15;
    // Zero becomes 1 and a negative or large number 60, which snap() then brings to 15. A 13 ends
    // as 12.
    if (const long n = long(env.rewind_interval.value); env.rewind_interval.ok)
        interval = n == 0 ? 1 : (n > 60 || n < 0) ? 60 : n;
    st.interval = snap(interval, kIntervals);
    st.fmv_interval = 4;
    // Unlike the other two numbers this one is not snapped: any value from 1 to 16 stands as
    // given.
    if (const long n = long(env.rewind_fmv_interval.value); env.rewind_fmv_interval.ok)
        st.fmv_interval = n == 0 ? 1 : (n > 16 || n < 0) ? 16 : uint32_t(n);
    long depth = st.depth_pref > 0 ? st.depth_pref : 50;
    // The clamp to 4..200 comes before the snap, so 2 ends as 50, 120 as 100 and a negative number
    // as 200.
    if (const long n = long(env.rewind_depth.value); env.rewind_depth.ok)
        depth = (n > 200 || n < 0) ? 200 : n < 4 ? 4 : n;
    st.depth = snap(depth, kDepths);
}

// =================================================================================================
// 2. History
// =================================================================================================

struct Entry {
    // Also the tick of the matching image in the ring; the two are tied together by this number
    // alone.
    uint32_t frame;
    uint32_t thumb[kThumbPixels];
    uint8_t* blob;  // residency, may be null
    uint64_t size;
};

// The machine images live in `ring`, while thumbnails and blobs live in `slots`. Whatever drops an
// entry must drop it from both and keep `hd_bytes` equal to the sum of the entry sizes.
struct History {
    uint32_t configured = 0, title_blocked = 0;
    uint32_t bios = 0, entry_pc = 0;
    HvbeSnapRing* ring = nullptr;
    // A circle of `capacity` entries: entry i of the history is slots[(head + i) % capacity].
    Entry* slots = nullptr;
    uint32_t capacity = 0, head = 0;
    int count = 0, sel = 0;
    uint64_t hd_bytes = 0;
    uint32_t frame = 0;
    int64_t last_capture_frame = -1;
    int capture_due = 0;

    // Overlay.
    int open = 0;
    float slide = 0.f;
    int anim_dir = 0;
    uint32_t anim_t0 = 0;
    int load_pending = 0;
    uint32_t load_tick = 0;
    int left_was = 0, right_was = 0, acc_was = 0, can_was = 0;
    int rep_dir = 0;
    uint32_t rep_next = 0;
    // The overlay image is redrawn only when this is set.
    int panel_dirty = 1;
};
History h;

Entry& at(int i) {
    VESSIK_ASSERT(i >= 0 && uint32_t(i) < h.capacity && h.head < h.capacity,
                  "an entry of the history lies within its circle");
    return h.slots[(h.head + uint32_t(i)) % h.capacity];
}

bool running() { return st.enabled == 1 && h.configured && h.ring; }

// The selection moves down by one with the indices, so it stays on the same picture unless that
// was the one dropped.
void drop_oldest() {
    VESSIK_ASSERT(h.count > 0, "only a history that holds an entry drops its oldest");
    Entry& e = at(0);
    hvbe_snap_ring_drop_tick(h.ring, e.frame);
    h.hd_bytes -= e.size;
    std::free(e.blob);
    e.blob = nullptr;
    e.size = 0;
    h.head = (h.head + 1) % h.capacity;
    --h.count;
    if (h.sel > 0) --h.sel;
}

// Whole entries go, oldest first, not just their blobs. One blob above the limit on its own
// empties the history, so callers must expect a count of 0.
void drop_over_residency_limit() {
    while (h.hd_bytes > kMaxResidencyBytes && h.count > 0) drop_oldest();
}

// Walks `count` entries through at(), so it must run before the count, head or capacity is reset.
void free_blobs() {
    for (int i = 0; i < h.count; ++i) {
        std::free(at(i).blob);
        at(i).blob = nullptr;
        at(i).size = 0;
    }
    h.hd_bytes = 0;
}

// Input stops at once, but the picture slides out over the following present ticks. A start time
// of 0 lets the next tick set it.
void close_overlay() {
    if (!h.open) return;
    h.open = 0;
    h.anim_dir = -1;
    h.anim_t0 = 0;
}

// =================================================================================================
// 3. Capture and load at the safe point
// =================================================================================================

void capture(CPUState* cpu, uint32_t hint) {
    const uint32_t p = savestate_resolve_resume_pc(cpu, hint);
    // Returning without clearing `capture_due` makes the next poll try again; a failed ring save
    // below does the same.
    if (!safe_at(p) || p == 0 || !dispatchable(p)) return;  // stays due
    // The resume address goes into a copy, so taking a snapshot leaves the running CPU state as it
    // was.
    CPUState copy = *cpu;
    copy.next_pc = p;
    if (!psx_capture_ring_save(h.ring, h.frame, &copy, h.bios, h.entry_pc)) return;
    static uint32_t thumb[kThumbPixels];
    sample_thumbnail(thumb, 0u);
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    // The blob is optional: without one the entry is still kept, with a null blob and size 0.
    if (!call_or(0, calls().hd_residency_save, &blob, &size) || !blob) {
        std::free(blob);
        blob = nullptr;
        size = 0;
    }
    // The frame can already have an entry, for instance when a capture was still due while a load
    // set the counter back to that entry's frame. It is then replaced, keeping frames unique and
    // ascending.
    int found = -1;
    for (int i = h.count - 1; i >= 0 && found < 0; --i)
        if (at(i).frame == h.frame) found = i;
    if (found >= 0) {
        Entry& e = at(found);
        std::memcpy(e.thumb, thumb, sizeof thumb);
        h.hd_bytes = h.hd_bytes - e.size + size;
        std::free(e.blob);
        e.blob = blob;
        e.size = size;
        drop_over_residency_limit();
    } else {
        // With capacity 50, head 0 and count 50, the drop gives head 1 and count 49, and the new
        // entry lands in slot (1 + 49) % 50 = 0, the one just freed.
        if (uint32_t(h.count) == h.capacity) drop_oldest();
        Entry& e = at(h.count++);
        e.frame = h.frame;
        std::memcpy(e.thumb, thumb, sizeof thumb);
        e.blob = blob;
        e.size = size;
        h.hd_bytes += size;
        drop_over_residency_limit();
        h.sel = h.count ? h.count - 1 : 0;
    }
    h.panel_dirty = 1;
    h.capture_due = 0;
    h.last_capture_frame = h.frame;
}

// Runs at each poll while a load is pending. Once a safe point is reached the request is used up,
// whether or not the load succeeds.
void serve_load(CPUState* cpu, uint32_t hint) {
    if (!safe_at(savestate_resolve_resume_pc(cpu, hint))) return;  // wait for a safe point
    h.load_pending = 0;
    update_pending_flag();
    const uint32_t tick = h.load_tick;
    close_overlay();
    if (!hle_scheduler()) {
        std::fprintf(stderr, "vessik: rewind load needs HLE scheduler\n");
        return;
    }
    size_t size = 0;
    // The image is not freed here, and it is read before the ring is trimmed below.
    const uint8_t* image = hvbe_snap_ring_peek(h.ring, tick, &size);
    if (!image) return;
    // The present machine is saved first, because a restore that fails may have to be undone.
    MachineSave rollback{};
    if (!machine_save_take(&rollback, cpu, h.bios, h.entry_pc, kMachineSaveWhole)) {
        machine_save_release(&rollback);
        return;
    }
    uint8_t* present_blob = nullptr;
    uint64_t present_size = 0;
    call_or(0, calls().hd_residency_save, &present_blob, &present_size);

    // On failure the machine and its residency are put back and the history stays complete, so the
    // user can choose another entry.
    if (!machine_save_restore_image(image, size, h.bios, h.entry_pc, cpu, savestate_resume_pc_ok, 1)) {
        machine_save_restore(&rollback, cpu, nullptr, 0);
        if (present_blob) call_or(0, calls().hd_residency_load, static_cast<const uint8_t*>(present_blob), present_size);
        std::free(present_blob);
        machine_save_release(&rollback);
        return;
    }
    // Both undo copies are released now, since the resume at the end does not come back to free
    // them.
    machine_save_release(&rollback);
    std::free(present_blob);
    // Entries after the loaded one belong to a course of play that is being left. With 15, 30, 45
    // and 60, loading 30 drops 45 and 60, counting goes on from 30, and an interval of 15 makes
    // the next capture due at 45.
    hvbe_snap_ring_drop_after(h.ring, tick);
    while (h.count > 0 && at(h.count - 1).frame > tick) {
        Entry& e = at(h.count - 1);
        h.hd_bytes -= e.size;
        std::free(e.blob);
        e.blob = nullptr;
        e.size = 0;
        --h.count;
    }
    if (h.sel >= h.count) h.sel = h.count ? h.count - 1 : 0;
    h.frame = tick;
    h.last_capture_frame = tick;
    h.panel_dirty = 1;
    machine_image_resync_after_load(cpu);
    call_if(calls().frontend_loaded);
    for (int i = h.count - 1; i >= 0; --i)
        if (at(i).frame == tick) {
            if (at(i).blob) call_or(0, calls().hd_residency_load, static_cast<const uint8_t*>(at(i).blob), at(i).size);
            break;
        }
    osd_push("Rewind loaded", 1200);
    // Does not return on the real machine.
    call_if(calls().resume_at, cpu->next_pc);
}

}  // namespace

bool savestate::rewind_load_waiting() { return h.load_pending != 0; }

extern "C" {

// The environment switch wins over this call. Turning rewind on after start-up has no effect until
// psx_rewind_configure() has created the ring.
void psx_rewind_set_enabled(int enabled) {
    st.enabled_pref = enabled ? 1 : 0;
    if (st.enabled != -1 && !st.env_enabled) st.enabled = st.enabled_pref;
}

void psx_rewind_set_interval(int frames) {
    st.interval_pref = int(snap(frames, kIntervals));
    if (st.enabled != -1) st.interval = uint32_t(st.interval_pref);
}

// The circle keeps the size it was created with; a new depth counts from the next
// psx_rewind_configure().
void psx_rewind_set_depth(int entries) {
    st.depth_pref = int(snap(entries, kDepths));
    if (st.enabled != -1) st.depth = uint32_t(st.depth_pref);
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    resolve();
    if (st.enabled != 1) return;
    // Releases the buffers of an earlier configure and resets the history, so the fields must be
    // filled in after it.
    psx_rewind_shutdown();
    h.bios = bios_checksum;
    h.entry_pc = entry_pc;
    h.ring = hvbe_snap_ring_create(st.depth);
    h.slots = static_cast<Entry*>(std::calloc(st.depth, sizeof(Entry)));
    if (!h.ring || !h.slots) {
        psx_rewind_shutdown();
        std::fprintf(stderr, "vessik: rewind alloc failed \xE2\x80\x94 disabled\n");
        st.enabled = 0;
        return;
    }
    h.capacity = st.depth;
    h.head = 0;
    h.configured = 1;
    h.frame = 0;
    h.last_capture_frame = -1;
    h.count = 0;
    h.sel = 0;
    h.hd_bytes = 0;
    h.panel_dirty = 1;
    // The time is interval times depth at 60 frames a second: 15 * 50 / 60 = 12.5 seconds.
    std::fprintf(stderr, "vessik: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 F8 / View / L3\n",
                 st.interval, st.fmv_interval, st.depth, double(st.interval) * st.depth / 60.0);
}

void psx_rewind_shutdown(void) {
    // Blobs go before the slots that point to them. The title block outlives the reset, so a
    // reconfigure does not lift it.
    if (h.slots) free_blobs();
    hvbe_snap_ring_destroy(h.ring);
    std::free(h.slots);
    const uint32_t blocked = h.title_blocked;
    h = History{};
    h.title_blocked = blocked;
    update_pending_flag();
}

// Empties the history but keeps its buffers and frame counter, and returns how many entries there
// were. With the last capture at -1, the next counted frame is due at once.
int psx_rewind_discard_history(void) {
    if (!h.configured) return 0;
    const int former = h.count;
    hvbe_snap_ring_clear(h.ring);
    free_blobs();
    h.count = 0;
    h.head = 0;
    h.sel = 0;
    h.load_pending = 0;
    update_pending_flag();
    h.last_capture_frame = -1;
    h.panel_dirty = 1;
    return former;
}

int psx_rewind_enabled(void) {
    resolve();
    return running() ? 1 : 0;
}

int psx_rewind_title_blocked(void) { return int(h.title_blocked); }
void psx_rewind_set_title_blocked(int blocked) {
    h.title_blocked = blocked ? 1 : 0;
    if (blocked) {
        h.capture_due = 0;
        close_overlay();
    }
}

// Advances the history's own clock, which stands still while the overlay is open, during netplay
// and while the title is blocked.
void psx_rewind_note_frame(void) {
    resolve();
    if (!running() || h.open || netplay_active() || h.title_blocked) return;
    ++h.frame;
    uint32_t interval = st.interval;
    // During video the shorter interval applies: 15 and 4 give 4, while an interval of 1 stays 1.
    if (call_or(0, calls().display_depth24) || call_or(0, calls().mdec_recently_active, kVideoRecentFrames))
        interval = interval < st.fmv_interval ? interval : st.fmv_interval;
    if (h.last_capture_frame < 0 || int64_t(h.frame) - h.last_capture_frame >= int64_t(interval)) h.capture_due = 1;
}

void psx_rewind_poll(CPUState* cpu, uint32_t hint) {
    resolve();
    if (!cpu || !running() || !mod_ready()) return;
    // A pending load goes before any capture and is not held back by the title block.
    if (h.load_pending) {
        serve_load(cpu, hint);
        return;
    }
    if (h.capture_due && !h.open && !netplay_active() && !h.title_blocked) capture(cpu, hint);
}

int psx_rewind_toggle(void) {
    resolve();
    if (!running()) {
        osd_push("Rewind is off \xE2\x80\x94 turn on Settings > General > Rewind", 1800);
        return 0;
    }
    if (netplay_active()) {
        osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    if (h.title_blocked && !h.open) {
        osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    if (h.open) {
        close_overlay();
        return 1;
    }
    h.open = 1;
    h.anim_dir = 1;
    h.anim_t0 = 0;
    // Keys held while the overlay opens act only after they are released.
    h.left_was = h.right_was = h.acc_was = h.can_was = 1;
    h.rep_dir = 0;
    if (h.count) h.sel = h.count - 1;
    h.panel_dirty = 1;
    osd_push(h.count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

int psx_rewind_move(int delta) {
    if (!h.open || h.count == 0) return 0;
    long sel = long(h.sel) + delta;
    if (sel < 0) sel = 0;
    if (sel > h.count - 1) sel = h.count - 1;
    h.sel = int(sel);
    h.panel_dirty = 1;
    return h.count;
}

// Only files the request; serve_load() does the work from a later poll. The frame is kept instead
// of the index because the ring is searched by frame.
int psx_rewind_accept(void) {
    if (!h.open || h.count == 0) return 0;
    h.load_pending = 1;
    h.load_tick = at(h.sel).frame;
    // Polled at every check from now on: the load comes at the next safe point.
    update_pending_flag();
    close_overlay();
    return 1;
}

int psx_rewind_cancel(void) {
    if (!h.open) return 0;
    close_overlay();
    return 1;
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!h.open) return;
    left = left != 0;
    right = right != 0;
    accept = accept != 0;
    cancel = cancel != 0;
    const bool new_left = left && !h.left_was, new_right = right && !h.right_was;
    const bool new_accept = accept && !h.acc_was, new_cancel = cancel && !h.can_was;
    // Stored before the early returns below, so a key that stays down counts as one press.
    h.left_was = left;
    h.right_was = right;
    h.acc_was = accept;
    h.can_was = cancel;
    if (new_cancel) {
        close_overlay();
        return;
    }
    if (new_accept) {
        psx_rewind_accept();
        return;
    }
    // A press at 1000 ms moves at once, then repeats from 1280 ms and every 70 ms after that. If
    // both directions are newly pressed, left wins.
    if (new_left || new_right) {
        h.rep_dir = new_left ? -1 : 1;
        psx_rewind_move(h.rep_dir);
        h.rep_next = now_ms + kFirstRepeatMs;
    } else if (!left && !right) {
        h.rep_dir = 0;
    } else {
        const int dir = left ? -1 : 1;
        // The signed difference survives the wrap of the millisecond clock: now 5 against a due
        // time of 0xFFFFFFF0 gives 21, so the repeat is due.
        if (dir == h.rep_dir && int32_t(now_ms - h.rep_next) >= 0) {
            psx_rewind_move(dir);
            h.rep_next = now_ms + kRepeatMs;
        }
    }
}

void psx_rewind_present_tick(uint32_t now_ms) {
    if (h.anim_dir == 0) return;
    // Zero means not started, so a clock reading of 0 is stored as 1.
    if (h.anim_t0 == 0) h.anim_t0 = now_ms ? now_ms : 1;
    const int32_t elapsed = int32_t(now_ms - h.anim_t0);
    double p = elapsed > 0 ? double(elapsed) / kSlideMs : 0.0;
    if (p > 1.0) p = 1.0;
    // Eases out, fast first and slow at the end: after 90 of 180 ms p is 0.5 and e is 0.75, giving
    // a slide of 0.75 when opening and 0.25 when closing.
    const double e = 1.0 - (1.0 - p) * (1.0 - p);
    if (h.anim_dir > 0) {
        h.slide = float(e);
        if (e >= 0.999) {
            h.slide = 1.f;
            h.anim_dir = 0;
        }
    } else {
        h.slide = float(1.0 - e);
        if (1.0 - e <= 0.001) {
            h.slide = 0.f;
            h.anim_dir = 0;
        }
    }
}

float psx_rewind_slide(void) { return h.slide; }
int psx_rewind_needs_present(void) { return h.slide > 0.01f || h.open || h.anim_dir != 0 ? 1 : 0; }
int psx_rewind_is_open(void) { return h.open; }
int psx_rewind_snap_count(void) { return h.count; }
uint64_t psx_rewind_hd_residency_bytes(void) { return h.hd_bytes; }

int psx_rewind_selection(uint32_t* frame) {
    if (frame) *frame = 0;
    if (h.count == 0) return -1;
    if (frame) *frame = at(h.sel).frame;
    return h.sel;
}

// Points into the circle: a later capture may overwrite the pixels, and a shutdown frees them.
const uint32_t* psx_rewind_thumbnail(int entry) {
    return entry >= 0 && entry < h.count ? at(entry).thumb : nullptr;
}

// Reading clears the flag, so the caller that gets 1 has to do the redraw.
int psx_rewind_take_panel_dirty(void) {
    const int was = h.panel_dirty;
    h.panel_dirty = 0;
    return was;
}

// Also forgets the preferences, and the next call that needs the settings resolves them afresh.
void psx_rewind_reset(void) {
    psx_rewind_shutdown();
    h.title_blocked = 0;
    st = Settings{};
}

}  // extern "C"
