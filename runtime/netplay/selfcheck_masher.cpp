// selfcheck_masher.cpp — self-check settings and pad masher (see selfcheck_masher.h).
#include "runtime/netplay/selfcheck_masher.h"

#include "runtime/config/env/env_record.h"


namespace {

// Controller-port bits: Up, Down, Left, Right, Triangle, Circle, Cross, Square, L1, R1, L2, R2.
constexpr uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                    0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kStart = 0x0008;

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

extern "C" {

void psx_selfcheck_read_settings(PsxSelfcheckSettings* out) {
    if (!out) return;
    PsxSelfcheckSettings s{0, 600, 32, 0, 1, 0, 75, 12648430u};
    const EnvNetplaySwitches& env = vessik_env_record().netplay;
    s.on = env.rb_selfcheck.on;
    uint32_t v = 0;
    // When as_u32 returns false the default above stays; a value out of range is pulled to the
    // nearer bound, so 50 becomes 120.
    if (env.rb_selfcheck_interval.as_u32(&v)) s.interval = clamp(v, 120, 1000000);
    if (env.rb_selfcheck_span.as_u32(&v)) s.span = clamp(v, 4, 120);
    if (env.rb_selfcheck_fault.as_u32(&v)) s.fault = v != 0;
    if (env.rb_selfcheck_prime.as_u32(&v)) s.prime = v > 4 ? 4 : v;
    if (env.rb_selfcheck_mash.as_u32(&v)) s.mash = v != 0;
    if (env.rb_selfcheck_mash_rate.as_u32(&v)) s.mash_rate = clamp(v, 1, 100);
    if (env.rb_selfcheck_mash_seed.as_u32(&v)) s.mash_seed = v ? v : 1;
    *out = s;
}

// The latch starts at 0xFFFFFFFF so that frame 0 counts as new and draws a word.
void psx_selfcheck_masher_init(PsxSelfcheckMasher* m, int on, uint32_t rate, uint32_t seed) {
    if (!m) return;
    *m = PsxSelfcheckMasher{on ? 1 : 0, clamp(rate, 1, 100), seed ? seed : 1, 0xFFFF, 0, 0xFFFFFFFFu, 0};
}

uint32_t psx_selfcheck_masher_next(PsxSelfcheckMasher* m) {
    uint32_t x = m->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The shifts map only 0 to 0, so this catches a zero state, which would otherwise repeat
    // forever.
    if (x == 0) x = 0xA5A5A5A5u;
    m->rng = x;
    return x;
}

int psx_selfcheck_masher_override(PsxSelfcheckMasher* m, int phase, uint32_t boundary, uint16_t* word) {
    // Leaving before any state changes freezes the stream through load and replay; it later
    // resumes where it stopped.
    if (!m || !m->on || phase == 0 || phase == 4 || phase == 5 || !word) return 0;
    // Repeat calls in one frame draw nothing, so the stream doesn't depend on how many callers
    // ask.
    if (boundary == m->latched_boundary) {
        *word = m->word;
        return 1;
    }
    m->latched_boundary = boundary;
    if (m->hold_left > 0) {
        --m->hold_left;
        *word = m->word;
        return 1;
    }
    uint16_t next_word;
    uint32_t hold;
    // At rate 75, remainders 0 to 74 press and 75 to 99 release; rate 100 never releases.
    if (psx_selfcheck_masher_next(m) % 100 >= m->rate) {
        next_word = 0xFFFF;
        hold = psx_selfcheck_masher_next(m) % 3;
    } else {
        // Each draw advances the generator, so adding or reordering one changes the whole later
        // stream for a given seed.
        const uint32_t t = psx_selfcheck_masher_next(m) % 3;
        uint16_t pressed = kMashBits[psx_selfcheck_masher_next(m) % 12];
        // Draws may repeat a button, leaving fewer distinct ones held.
        if (t >= 1) pressed |= kMashBits[psx_selfcheck_masher_next(m) % 12];
        if (t == 2) pressed |= kMashBits[psx_selfcheck_masher_next(m) % 12];
        if (psx_selfcheck_masher_next(m) % 100 < 8) pressed |= kStart;
        // Cross with Start is 0x4008, sent as 0xBFF7.
        next_word = uint16_t(~pressed);
        hold = psx_selfcheck_masher_next(m) % 3 + 1;
    }
    if (next_word != m->word) ++m->edges;
    m->word = next_word;
    // Counts further frames: 2 set on frame 10 repeats the word on 11 and 12, and 13 draws again.
    m->hold_left = hold;
    *word = next_word;
    return 1;
}

}  // extern "C"
