/* holvan_input.h — the front end's view of controllers, independent of the host's input layer:
 * which devices are present, which player uses which device (remembered by the device's GUID and
 * path, so a player finds their controller again after it is unplugged and plugged back), each
 * player's table of gamepad sources and keyboard keys, sampling a player's bindings into a bit mask,
 * and capturing a new binding (the user presses the wanted button).
 *
 * The host fills the device records and the keyboard state each frame (hvin_update) and reads
 * players back; the library never talks to a device itself and never prints. Plain C over a
 * caller-owned opaque context; invalid arguments give 0, null or no effect. One thread at a time.
 *
 * Binding codes (shared by player records, sampling, hvin_binding_held and capture):
 *   0 none; 1..32 gamepad button code-1; 100+2k / 101+2k axis k (0..5) below -threshold / above
 *   +threshold (strict); 1000 an empty chord (never held); 1000+m every button of mask m held.
 *   33..99 and 112..999 are invalid.
 * Axes: 0 left X, 1 left Y, 2 right X, 3 right Y, 4 left trigger, 5 right trigger. */
#ifndef HOLVAN_INPUT_H
#define HOLVAN_INPUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HVIN_MAX_PLAYERS = 8,
    HVIN_MAX_BINDINGS = 24,
    HVIN_MAX_DEVICES = 8,
    HVIN_KEYBOARD_KEYS = 512,
    HVIN_MODE_KEYBOARD = 1,
    HVIN_MODE_GAMEPAD = 2,
};

/* One device of the host's list; the layout is part of the interface. */
typedef struct HvinDevice {
    int32_t id;        /* the host's handle; unique within a list */
    uint32_t buttons;  /* bit n: button n held */
    char name[64];     /* display name, may be empty */
    char guid[40];     /* GUID text of the device model */
    char path[128];    /* one physical device or port, may be empty */
    int16_t axes[6];
    uint8_t host_bytes[8]; /* carried with the record, never read */
} HvinDevice;

/* One player's configuration, stored and exchanged whole. */
typedef struct HvinPlayer {
    uint32_t mode;      /* bit 0 keyboard, bit 1 gamepad */
    uint32_t deadzone;  /* percent, 0..100 */
    uint32_t pad_codes[HVIN_MAX_BINDINGS];
    uint16_t key_codes[HVIN_MAX_BINDINGS]; /* keyboard scancodes, 0 none, at most 511 */
    char device_guid[40];
    char device_path[128]; /* when not empty it identifies the device instead of the GUID */
    char label[64];
    int32_t label_custom;  /* the user set the label; a device's name never replaces it */
} HvinPlayer;

/* Offered the complete proposed player table before an assignment or configuration is committed;
 * 0 refuses the change. */
typedef int (*HvinChangeHook)(void* user, const HvinPlayer* players, uint32_t count);

typedef struct HvinContext HvinContext;

/* 1..8 players, 1..24 bindings each; null when out of range or out of memory. */
HvinContext* hvin_create(uint32_t players, uint32_t bindings, HvinChangeHook hook, void* user);
void hvin_destroy(HvinContext* ctx);
/* Replaces the device list (at most 8; records without terminated texts or with a repeated id are
 * skipped) and the keyboard state, then reconnects players to their remembered devices. */
void hvin_update(HvinContext* ctx, const HvinDevice* devices, uint32_t count, const uint8_t* keys, uint32_t key_count);
uint32_t hvin_devices(const HvinContext* ctx, HvinDevice* out, uint32_t capacity);
/* The device's name ("Gamepad" when empty), numbered " (n)" when several listed devices share it. */
int hvin_device_label(const HvinContext* ctx, int32_t id, char* buf, size_t size);
int hvin_assign(HvinContext* ctx, uint32_t player, uint32_t mode, int32_t device_id);
int hvin_configure(HvinContext* ctx, uint32_t player, const HvinPlayer* record);
int hvin_get_player(const HvinContext* ctx, uint32_t player, HvinPlayer* out);
int hvin_restore(HvinContext* ctx, const HvinPlayer* players, uint32_t count);
int hvin_connected(const HvinContext* ctx, uint32_t player);
const char* hvin_player_label(const HvinContext* ctx, uint32_t player);
int hvin_binding_held(const HvinDevice* device, uint32_t code, int32_t threshold);
/* Bit i: binding slot i is held (keyboard or gamepad, as the player's mode allows). */
uint32_t hvin_sample(const HvinContext* ctx, uint32_t player);
void hvin_gameplay_blocked(HvinContext* ctx, int blocked);
int hvin_at_rest(const HvinContext* ctx, uint32_t player);
int hvin_capture_begin(HvinContext* ctx, uint32_t player);
/* The captured code once the device came to rest and something was pressed; 0 until then. */
uint32_t hvin_capture_poll(HvinContext* ctx, uint32_t player);

#ifdef __cplusplus
}
#endif

#endif
