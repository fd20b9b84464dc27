// psx_netplay_rb_media_kf.cpp — media keyframes: the host's snapshot of an episode's load tick
// handed to the peer, so that an episode whose fork began during FMV replays from a state that is
// identical by construction (see psx_netplay_rb.h and psx_netplay_rb_state.h).
//
// The host first probes with the image's size and checksum; a peer whose own snapshot of that tick
// matches answers yes and nothing is sent, else the host transfers the image through the session's
// state transfer of kind 3. The receiver installs it as its pinned baseline and ring snapshot.
// Images are checked against the save-integrity pair before they are sent or installed.
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/netplay_log.h"
#include "runtime/netplay/netplay_recovery.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {
namespace {

constexpr uint8_t kKeyframeKind = 3;
constexpr uint32_t kFmvIntervalKf = 2, kFmvIntervalPlain = 4;

RbLatch s_miss_log, s_late_log;
// The keyframe probes this side answered lately (size and checksum). The host repeats an open probe
// until an answer reaches it, so a copy can still arrive after the keyframe was sealed or its
// episode ended; such a copy is told from a new probe by these.
constexpr int kAnsweredKept = 4;
struct AnsweredProbes {
    uint32_t size[kAnsweredKept], checksum[kAnsweredKept];
    int count, next;
};
AnsweredProbes s_answered;
struct IntervalSwitch {
    bool read;
    uint32_t value;
};
IntervalSwitch s_interval;

uint32_t load_tick() { return hvnt_rb_get_load_tick(g_rb); }
bool episode_running() { return g_rb && hvnt_rb_is_active(g_rb) && g_wire.media_kf_episode; }

// The image's integrity check; false with the reason in `why`.
bool image_ok(const uint8_t* data, size_t size, char* why, size_t why_size) {
    why[0] = '\0';
    if (!g_machine.check_image) return true;
    return g_machine.check_image(data, size, rb_integrity(0), rb_integrity(1), why, why_size) != 0;
}

void abort_with(const char* reason) { abort_episode(reason); }

void note_answered(uint32_t size, uint32_t checksum) {
    s_answered.size[s_answered.next] = size;
    s_answered.checksum[s_answered.next] = checksum;
    s_answered.next = (s_answered.next + 1) % kAnsweredKept;
    if (s_answered.count < kAnsweredKept) ++s_answered.count;
}

bool answered_before(uint32_t size, uint32_t checksum) {
    for (int i = 0; i < s_answered.count; ++i)
        if (s_answered.size[i] == size && s_answered.checksum[i] == checksum) return true;
    return false;
}

// This side's image of the load tick: the ring's snapshot, else the pin.
const uint8_t* load_image(uint32_t load, size_t* size) {
    *size = 0;
    const uint8_t* image = g_snaps ? hvbe_snap_ring_peek(g_snaps, load, size) : nullptr;
    if (!image && g_pin_valid && g_pin_tick == load && g_pin_data) {
        image = g_pin_data;
        *size = g_pin_size;
    }
    return image;
}

void note_peer_match(uint32_t tick) {
    if (tick > g_media_crc_peer_match_through) g_media_crc_peer_match_through = tick;
}

}  // namespace

int rb_install_media_kf_bytes(uint32_t tick, const uint8_t* bytes, size_t size) {
    pin_free();
    auto* pin = static_cast<uint8_t*>(std::malloc(size));
    if (!pin) return 0;
    std::memcpy(pin, bytes, size);
    g_pin_data = pin;
    g_pin_size = size;
    g_pin_tick = tick;
    g_pin_valid = 1;
    if (g_snaps) {
        if (auto* copy = static_cast<uint8_t*>(std::malloc(size))) {
            std::memcpy(copy, bytes, size);
            hvbe_snap_ring_drop_tick(g_snaps, tick);
            if (!hvbe_snap_ring_store(g_snaps, tick, copy, size)) std::free(copy);
        }
    }
    g_wire.media_kf_ready = 1;
    return 1;
}

int rb_media_kf_seal_local(uint32_t tick) {
    const bool pinned = g_pin_valid && g_pin_tick == tick && g_pin_data && g_pin_size;
    const bool in_ring = g_snaps && hvbe_snap_ring_has(g_snaps, tick);
    if (pinned && !in_ring) {
        g_wire.media_kf_ready = 1;
        return 1;
    }
    if (!in_ring) return 0;
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, tick, &size);
    if (!blob || !size) return 0;
    // The ring's copy is replaced by the installed one: copy it out first.
    auto* held = static_cast<uint8_t*>(std::malloc(size));
    if (!held) return 0;
    std::memcpy(held, blob, size);
    const int ok = rb_install_media_kf_bytes(tick, held, size);
    std::free(held);
    return ok;
}

int rb_media_kf_transfers() { return rb_media_kf_enabled() ? 1 : 0; }
int rb_media_kf_episode() { return g_wire.media_kf_episode ? 1 : 0; }

namespace {
void mark_media_episode() {
    g_wire.media_kf_episode = 1;
    g_wire.media_kf_ready = g_wire.media_kf_host_armed = g_wire.media_kf_sending = 0;
}
}  // namespace

int rb_begin_media_kf_episode(uint32_t m, uint32_t l) {
    if (g_joint.host_kf_transfer) {
        g_fmv.heal_kf = 0;
        mark_media_episode();
        psx_netplay_recovery_note_heal(m, "joint host keyframe");
        return 1;
    }
    const bool heal = g_fmv.heal_kf ||
                      (rb_post_fmv_heal_eligible() && !rb_fmv_tick_unsafe_for_episode(l) &&
                       !rb_fmv_tick_unsafe_for_episode(m));
    if (heal || rb_want_heal_kf(m, l)) {
        g_fmv.heal_kf = heal ? 1 : 0;
        mark_media_episode();
        psx_netplay_recovery_note_heal(m, heal ? "post-FMV fork" : "media keyframe");
        return 1;
    }
    g_fmv.heal_kf = 0;
    return 0;
}

void rb_follow_media_kf_episode(int media, int heal, uint32_t m) {
    if (media) mark_media_episode();
    if (media && heal && rb_post_fmv_heal_eligible()) {
        g_fmv.heal_kf = 1;
        g_fmv.heal_fork_tick = m;
    } else {
        g_fmv.heal_kf = 0;
    }
    if (media) psx_netplay_recovery_note_heal(m, g_fmv.heal_kf ? "post-FMV fork" : "media keyframe");
}

void rb_media_kf_host_drive() {
    HvntSession* s = rb_session();
    if (!s || !episode_running() || g_wire.media_kf_ready || rb_local_seat() != 0) return;
    if (hvnt_session_state_busy(s) && !g_wire.media_kf_sending) return;
    const uint32_t load = load_tick();
    size_t size = 0;
    const uint8_t* image = load_image(load, &size);
    if (!image || !size) {
        if (rb_latch(s_miss_log, load)) rb_log("vessik: rb MEDIA-KF host — no snap at load=%u", load);
        return;
    }
    if (!rb_integrity(0) || !rb_integrity(1)) {
        rb_log("vessik: rb MEDIA-KF host — integrity unset (bios=%08x entry=%08x)", rb_integrity(0), rb_integrity(1));
        abort_with("MEDIA-KF integrity unset");
        return;
    }
    char why[160];
    if (!image_ok(image, size, why, sizeof why)) {
        rb_log("vessik: rb MEDIA-KF host — snap reject load=%u — %s", load, why[0] ? why : "unknown");
        abort_with("MEDIA-KF snap integrity reject");
        return;
    }
    if (!g_wire.media_kf_host_armed) {
        const uint32_t crc = hvnt_checksum(image, size);
        if (hvnt_session_state_probe(s, kKeyframeKind, 0, uint32_t(size), crc) == 0) {
            g_wire.media_kf_host_armed = 1;
            rb_log("vessik: rb MEDIA-KF probe load=%u bytes=%zu crc=%08x", load, size, crc);
        }
        return;
    }
    if (g_wire.media_kf_sending) return;
    int match = 0;
    if (!hvnt_session_state_probe_take_reply(s, &match)) return;
    hvnt_session_state_probe_finish(s);
    if (!match) {
        if (hvnt_session_state_begin(s, kKeyframeKind, 0, image, uint32_t(size)) != 0) {
            rb_log("vessik: rb MEDIA-KF begin FAILED load=%u", load);
            g_wire.media_kf_host_armed = 0;
            return;
        }
        g_wire.media_kf_sending = 1;
        rb_media_kf_seal_local(load);
        rb_log("vessik: rb MEDIA-KF transfer start load=%u bytes=%zu", load, size);
        return;
    }
    if (rb_media_kf_seal_local(load)) {
        note_peer_match(load);
        rb_log("vessik: rb MEDIA-KF hash match load=%u — local pin sealed", load);
    }
}

uint32_t fmv_media_snap_interval() {
    if (!s_interval.read) {
        s_interval.read = true;
        const EnvInt& v = vessik_env_record().netplay.net_fmv_snap_interval;  // a whole unsigned decimal
        if (!v.given()) {
            s_interval.value = rb_media_kf_enabled() ? kFmvIntervalKf : kFmvIntervalPlain;
        } else {
            const uint64_t n = uint64_t(v.value);
            s_interval.value = (v.ok && n >= 1 && n <= 16) ? uint32_t(n) : kFmvIntervalPlain;
        }
    }
    return s_interval.value;
}

void rb_media_kf_env_reload() { s_interval = IntervalSwitch{}; }
void rb_media_kf_reset() { s_miss_log = s_late_log = RbLatch{}; }
void rb_media_kf_forget_probes() { s_answered = AnsweredProbes{}; }

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum) {
    if (!g_bound) return 0;
    note_answered(size, checksum);
    if (!episode_running() || !g_snaps) return 0;
    const uint32_t tick = load_tick();
    size_t held = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, tick, &held);
    if (!blob || held != size || hvnt_checksum(blob, held) != checksum) return 0;
    if (tick && size) media_crc_record(tick, blob, held);
    const int sealed = rb_media_kf_seal_local(tick);
    if (sealed) note_peer_match(tick);
    return sealed;
}

int psx_netplay_rb_media_kf_late_probe(uint32_t size, uint32_t checksum, int* match) {
    *match = 0;
    if (!g_bound || !answered_before(size, checksum)) return 0;
    // A probe for the running episode's keyframe, still awaited, is real even when seen before:
    // one fork can be rewound to again from the same snapshot.
    const bool running = episode_running();
    if (running && !g_wire.media_kf_ready) return 0;
    if (running) {
        size_t held = 0;
        const uint8_t* image = load_image(load_tick(), &held);
        *match = image && held == size && hvnt_checksum(image, held) == checksum ? 1 : 0;
    }
    if (rb_latch(s_late_log, uint64_t(size) << 32 | checksum))
        np_out_line("vessik: netplay MEDIA-KF probe — late copy answered again (size=%u crc=%08x)", size, checksum);
    return 1;
}

int psx_netplay_rb_media_kf_on_ready(const uint8_t* bytes, size_t size) {
    if (!g_bound || !episode_running()) return 0;
    if (!g_wire.media_kf_ready) {
        const uint32_t tick = load_tick();
        if (bytes && size) {
            char why[160];
            if (rb_have_integrity() && !image_ok(bytes, size, why, sizeof why)) {
                rb_log("vessik: rb MEDIA-KF install reject load=%u bytes=%zu — %s", tick, size,
                       why[0] ? why : "unknown");
                g_wire.media_kf_sending = 0;
                abort_episode("MEDIA-KF install integrity reject");
                return 1;
            }
            if (rb_install_media_kf_bytes(tick, bytes, size))
                rb_log("vessik: rb MEDIA-KF installed load=%u bytes=%zu", tick, size);
            else
                rb_log("vessik: rb MEDIA-KF install FAILED load=%u bytes=%zu", tick, size);
        } else {
            rb_media_kf_seal_local(tick);
        }
    }
    g_wire.media_kf_sending = 0;
    return 1;
}

int psx_netplay_rb_media_kf_busy(void) {
    return g_bound && episode_running() && !g_wire.media_kf_ready ? 1 : 0;
}

}  // extern "C"
