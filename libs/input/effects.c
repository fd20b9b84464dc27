/* effects.c — axis shaping and the haptics engine (see effects.h). */
#include "effects.h"

#include <stdlib.h>
#include <string.h>

/* Turns raw axis values into dead-zoned pad bytes or trigger travel, and merges rumble requests
   into commands per device. Setting a layer or a route only records state in the HvinHaptics
   block. hvin_haptics_tick later merges the active layers, compares the result with what each slot
   last held and sends the difference or a due refresh. Frame and clock values come from the
   caller, so a layer's start must be taken from the same counter that is passed to the tick. */
uint8_t hvin_axis_u8(int v, uint32_t percent, int mode) {
    const int e = (int)((percent < 100 ? percent : 100) * 32767u / 100u);
    if (mode == 1) {
        if (-e < v && v < e) return 128;
        if (v <= -e) {
            /* Division truncates toward zero, so -300 gives 127 and -32768 gives 0. */
            const int r = 128 + v / 256;
            return (uint8_t)(r < 0 ? 0 : r);
        }
        const int r = 128 + v / 256;  /* here v >= e >= 0 */
        return (uint8_t)(r > 255 ? 255 : r);
    }
    /* At 100 percent e equals 32767 and the divisor 32767 - e below would be zero, so the centre
       byte is returned first. */
    if (percent >= 100) return 128;
    if (v >= 0) {
        const int f = v < 32767 ? v : 32767;
        return (uint8_t)(f <= e ? 128 : 128 + (f - e) * 127 / (32767 - e));
    }
    const int m = -v < 32767 ? -v : 32767;
    /* With 25 percent e is 8191, so -8191 gives 128, -8192 gives 127 and -32767 gives 0. */
    return (uint8_t)(m <= e ? 128 : 127 - (m - e) * 127 / (32767 - e));
}

/* The cap at 90 percent keeps the divisor above zero. With 50 percent c is 16384, so 24576 becomes
   8192 * 32768 / 16384 = 16384. */
int hvin_axis_half(int v, uint32_t percent) {
    if (percent == 0) return v;
    const int c = (int)((percent < 90 ? percent : 90) * 32768u / 100u);
    return v <= c ? 0 : (int)((int64_t)(v - c) * 32768 / (32768 - c));
}

/* Device 0 marks a free slot; low and high hold the strengths of the last tick, so that a change
   can be told from a repeat. */
typedef struct Slot {
    uint32_t device;
    uint16_t low, high;
    uint64_t next_refresh;
} Slot;

struct HvinHaptics {
    uint32_t sources;
    HvinHapticsConfig config;
    HvinLayer layers[HVIN_HAPTICS_MAX_SOURCES][2];
    uint32_t route[HVIN_HAPTICS_MAX_SOURCES];
    Slot slots[HVIN_HAPTICS_MAX_SOURCES];
};

HvinHaptics* hvin_haptics_create(uint32_t sources, HvinHapticsConfig config) {
    if (sources < 1 || sources > HVIN_HAPTICS_MAX_SOURCES || config.duration_ms == 0) return NULL;
    HvinHaptics* h = (HvinHaptics*)calloc(1, sizeof *h);
    if (!h) return NULL;
    h->sources = sources;
    h->config = config;
    return h;
}

void hvin_haptics_destroy(HvinHaptics* h) { free(h); }

void hvin_haptics_set(HvinHaptics* h, uint32_t source, uint32_t layer, uint16_t low, uint16_t high, int32_t mode,
                      uint64_t start, uint64_t duration) {
    if (!h || source >= h->sources || layer > 1) return;
    HvinLayer* l = &h->layers[source][layer];
    l->low = low;
    l->high = high;
    l->mode = mode;
    l->start = start;
    l->duration = duration;
}

void hvin_haptics_route(HvinHaptics* h, uint32_t source, uint32_t device) {
    if (h && source < h->sources) h->route[source] = device;
}

static int layer_active(const HvinLayer* l, uint64_t frame, uint64_t clock) {
    /* Subtracting in 32 bits survives a wrap of the frame counter: start 0xFFFFFFFE and frame 1
       give 3 elapsed frames. */
    if (l->mode == HVIN_LAYER_FRAMES) return (uint64_t)(uint32_t)((uint32_t)frame - (uint32_t)l->start) < l->duration;
    if (l->mode == HVIN_LAYER_CLOCK) return clock - l->start < l->duration;
    return 1;
}

/* Only raises the strengths already in low and high, so callers zero both first and may run
   several sources through it to get the strongest. */
static void source_values(const HvinHaptics* h, uint32_t s, uint64_t frame, uint64_t clock, uint16_t* low, uint16_t* high) {
    for (int k = 0; k < 2; ++k) {
        const HvinLayer* l = &h->layers[s][k];
        if (!layer_active(l, frame, clock)) continue;
        if (l->low > *low) *low = l->low;
        if (l->high > *high) *high = l->high;
    }
}

void hvin_haptics_values(const HvinHaptics* h, uint32_t source, uint64_t frame, uint64_t clock, uint16_t* low,
                         uint16_t* high) {
    if (!low || !high) return;
    *low = *high = 0;
    if (h && source < h->sources) source_values(h, source, frame, clock, low, high);
}

static void clear_slot(Slot* s, HvinRumbleOutput out, void* user) {
    if (out && (s->low || s->high)) out(user, s->device, 0, 0, 0);
    memset(s, 0, sizeof *s);
}

void hvin_haptics_release_device(HvinHaptics* h, uint32_t device, HvinRumbleOutput out, void* user) {
    if (!h || device == 0) return;
    for (uint32_t i = 0; i < HVIN_HAPTICS_MAX_SOURCES; ++i)
        if (h->slots[i].device == device) clear_slot(&h->slots[i], out, user);
    /* A route left in place would make the next tick give the released device a slot again. */
    for (uint32_t s = 0; s < h->sources; ++s)
        if (h->route[s] == device) h->route[s] = 0;
}

static int routed(const HvinHaptics* h, uint32_t device) {
    for (uint32_t s = 0; s < h->sources; ++s)
        if (h->route[s] == device) return 1;
    return 0;
}

void hvin_haptics_tick(HvinHaptics* h, uint64_t frame, uint64_t clock, HvinRumbleOutput out, void* user) {
    if (!h || !out) return;
    /* Unrouted slots are freed first so the search below finds room: eight sources can name at
       most eight devices, and there are eight slots. */
    for (uint32_t i = 0; i < HVIN_HAPTICS_MAX_SOURCES; ++i)
        if (h->slots[i].device && !routed(h, h->slots[i].device)) clear_slot(&h->slots[i], out, user);
    for (uint32_t s = 0; s < h->sources; ++s) {
        const uint32_t dev = h->route[s];
        if (!dev) continue;
        int held = 0;
        for (uint32_t i = 0; i < HVIN_HAPTICS_MAX_SOURCES; ++i)
            if (h->slots[i].device == dev) held = 1;
        if (held) continue;
        for (int i = HVIN_HAPTICS_MAX_SOURCES - 1; i >= 0; --i)
            if (!h->slots[i].device) {
                h->slots[i].device = dev;
                break;
            }
    }
    for (uint32_t i = 0; i < HVIN_HAPTICS_MAX_SOURCES; ++i) {
        Slot* sl = &h->slots[i];
        if (!sl->device) continue;
        uint16_t low = 0, high = 0;
        for (uint32_t s = 0; s < h->sources; ++s)
            if (h->route[s] == sl->device) source_values(h, s, frame, clock, &low, &high);
        if (!low && !high) {
            /* Stop is sent once, on the change to silence; later silent ticks send nothing. */
            if (sl->low || sl->high) {
                out(user, sl->device, 0, 0, 0);
                sl->next_refresh = 0;
            }
        } else if (h->config.refresh_interval == 0 || clock >= sl->next_refresh || low != sl->low || high != sl->high) {
            /* With an interval of 500, strengths sent at clock 1000 are repeated at 1500, while a
               changed strength goes out at once. */
            out(user, sl->device, low, high, h->config.duration_ms);
            sl->next_refresh = clock + h->config.refresh_interval;
        }
        sl->low = low;
        sl->high = high;
    }
}
