/* effects.h — axis shaping for analog pad bytes and the haptics engine, which merges rumble
 * requests from several sources (two layers each, steady or timed) into one stream of rumble
 * commands per physical device. Requests and routes are only recorded; commands go out through the
 * caller's callback when hvin_haptics_tick runs. Plain C, no allocation after creation. */
#ifndef HVIN_EFFECTS_H
#define HVIN_EFFECTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An axis (-32768..32767) as an analog byte 0..255 with a dead zone in percent. Mode 1: plain
 * (v / 256 around 128 outside the dead zone); any other mode rescales the travel outside it. */
uint8_t hvin_axis_u8(int value, uint32_t deadzone_percent, int mode);
/* A half axis (0..32767, a trigger) with its dead zone (at most 90 %) cut off and rescaled. */
int hvin_axis_half(int value, uint32_t deadzone_percent);

enum { HVIN_HAPTICS_MAX_SOURCES = 8 };
enum { HVIN_LAYER_STEADY = 0, HVIN_LAYER_FRAMES = 1, HVIN_LAYER_CLOCK = 2 };

typedef struct HvinHapticsConfig {
    uint32_t duration_ms;       /* handed to every rumble command; not 0 */
    uint32_t refresh_interval;  /* in the caller's clock units; 0 re-sends every tick */
} HvinHapticsConfig;

typedef struct HvinLayer {
    uint16_t low, high;
    int32_t mode;       /* 0 steady, 1 timed in frames (low 32 bits), 2 timed in clock units */
    uint64_t start, duration;
} HvinLayer;

/* Both strengths 0 and duration 0: stop. */
typedef void (*HvinRumbleOutput)(void* user, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms);

typedef struct HvinHaptics HvinHaptics;

HvinHaptics* hvin_haptics_create(uint32_t sources, HvinHapticsConfig config);
void hvin_haptics_destroy(HvinHaptics* h);
void hvin_haptics_set(HvinHaptics* h, uint32_t source, uint32_t layer, uint16_t low, uint16_t high, int32_t mode,
                      uint64_t start, uint64_t duration);
/* The device handle (non-zero) the source drives; 0 for none. */
void hvin_haptics_route(HvinHaptics* h, uint32_t source, uint32_t device);
void hvin_haptics_values(const HvinHaptics* h, uint32_t source, uint64_t frame, uint64_t clock, uint16_t* low,
                         uint16_t* high);
/* Stops (when it was playing) and forgets a device before the host closes it. */
void hvin_haptics_release_device(HvinHaptics* h, uint32_t device, HvinRumbleOutput out, void* user);
void hvin_haptics_tick(HvinHaptics* h, uint64_t frame, uint64_t clock, HvinRumbleOutput out, void* user);

#ifdef __cplusplus
}
#endif

#endif
