/* holvan_input.c — devices, players, bindings, sampling and capture (see holvan_input.h). */
#include "holvan_input.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Keeps the player table, the latest device and keyboard snapshot, and the link between the two.
   Each hvin_update replaces the snapshot and then runs reconnect, which binds players to devices
   by remembered path or GUID; sampling and capture read through that binding. Assignments and
   configurations are built on a copy of the table and offered to the hook before they are
   committed, so a refusal changes nothing. Capture is a small state machine per player: armed,
   listening once the device is at rest, then idle again. */
enum { CAPTURE_IDLE = 0, CAPTURE_ARMED = 1, CAPTURE_LISTENING = 2 };

struct HvinContext {
    uint32_t player_count, binding_count;
    HvinChangeHook hook;
    void* hook_user;
    HvinPlayer players[HVIN_MAX_PLAYERS];
    HvinDevice devices[HVIN_MAX_DEVICES];
    uint32_t device_count;
    /* Meaningful only while the matching bound entry is set. The flag is separate because the
       host's id may be any number, 0 included. */
    int32_t bound_id[HVIN_MAX_PLAYERS];
    int32_t bound[HVIN_MAX_PLAYERS];
    uint8_t keys[HVIN_KEYBOARD_KEYS];
    uint8_t capture[HVIN_MAX_PLAYERS];
    int32_t blocked;
};

static int terminated(const char* s, size_t n) { return memchr(s, '\0', n) != NULL; }

/* Cuts text that does not fit to cap - 1 bytes and terminates it; src must itself be terminated
   and cap at least 1. */
static void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = strlen(src);
    if (n > cap - 1) n = cap - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

static int code_valid(uint32_t code) { return !((code >= 33 && code <= 99) || (code >= 112 && code <= 999)); }

/* Checks just the binding slots in use. The limit of 511 keeps each used key code inside the
   512-entry keys array that hvin_sample indexes. */
static int record_valid(const HvinContext* ctx, const HvinPlayer* p) {
    if (!p || p->mode > 3 || p->deadzone > 100) return 0;
    if (!terminated(p->device_guid, sizeof p->device_guid) || !terminated(p->device_path, sizeof p->device_path) ||
        !terminated(p->label, sizeof p->label))
        return 0;
    for (uint32_t i = 0; i < ctx->binding_count; ++i)
        if (p->key_codes[i] > 511 || !code_valid(p->pad_codes[i])) return 0;
    return 1;
}

static const HvinDevice* find_device(const HvinContext* ctx, int32_t id) {
    for (uint32_t i = 0; i < ctx->device_count; ++i)
        if (ctx->devices[i].id == id) return &ctx->devices[i];
    return NULL;
}

static const char* device_shown_name(const HvinDevice* d) { return d->name[0] ? d->name : "Gamepad"; }

/* The player's identity: its device path when set, else its GUID; null with neither. */
static const char* identity(const HvinPlayer* p, int* by_path) {
    *by_path = p->device_path[0] != '\0';
    if (*by_path) return p->device_path;
    return p->device_guid[0] ? p->device_guid : NULL;
}

/* Once a path is set the GUID is ignored, so the same model on another path does not match. */
static int device_matches(const HvinPlayer* p, const HvinDevice* d) {
    int by_path = 0;
    const char* id = identity(p, &by_path);
    return id && strcmp(by_path ? d->path : d->guid, id) == 0;
}

/* Looks the device up by id on each call, since hvin_update rewrites the device array and a kept
   pointer could end up at another device. Null when the player is unbound or the id has left the
   list. */
static const HvinDevice* bound_device(const HvinContext* ctx, uint32_t player) {
    return ctx->bound[player] ? find_device(ctx, ctx->bound_id[player]) : NULL;
}

/* Goes through the players in order, so a lower-numbered player gets the first chance at a free
   device. A binding that still matches is kept, which also preserves a choice between identical
   pads. */
static void reconnect(HvinContext* ctx) {
    for (uint32_t p = 0; p < ctx->player_count; ++p) {
        HvinPlayer* pl = &ctx->players[p];
        const int gamepad = (pl->mode & HVIN_MODE_GAMEPAD) != 0;
        const HvinDevice* cur = bound_device(ctx, p);
        if (cur && gamepad && device_matches(pl, cur)) continue;
        ctx->bound[p] = 0;
        if (!gamepad) continue;
        /* A gamepad player whose binding was lost or is being replaced drops a running capture, so
           a press on another device is not recorded for it. */
        ctx->capture[p] = CAPTURE_IDLE;
        int by_path = 0;
        const char* id = identity(pl, &by_path);
        if (!id) continue;
        const HvinDevice* match = NULL;
        int matches = 0;
        for (uint32_t i = 0; i < ctx->device_count; ++i) {
            const HvinDevice* d = &ctx->devices[i];
            /* A device bound to another player is not a candidate, so two identical pads become
               distinguishable once one of them is in use: one match is left. */
            int taken = 0;
            for (uint32_t q = 0; q < ctx->player_count; ++q)
                if (q != p && ctx->bound[q] && ctx->bound_id[q] == d->id) taken = 1;
            if (taken) continue;
            if (strcmp(by_path ? d->path : d->guid, id) == 0) {
                match = d;
                ++matches;
            }
        }
        if (matches != 1) continue;  /* two identical pads by GUID stay unbound until a path is known */
        ctx->bound[p] = 1;
        ctx->bound_id[p] = match->id;
        if (!pl->label_custom) copy_text(pl->label, sizeof pl->label, device_shown_name(match));
    }
}

HvinContext* hvin_create(uint32_t players, uint32_t bindings, HvinChangeHook hook, void* user) {
    if (players < 1 || players > HVIN_MAX_PLAYERS || bindings < 1 || bindings > HVIN_MAX_BINDINGS) return NULL;
    HvinContext* ctx = (HvinContext*)calloc(1, sizeof *ctx);
    if (!ctx) return NULL;
    ctx->player_count = players;
    ctx->binding_count = bindings;
    ctx->hook = hook;
    ctx->hook_user = user;
    /* The zeroed block leaves players with no mode, bindings or device; the dead zone is the one
       setting with a non-zero default. */
    for (uint32_t p = 0; p < HVIN_MAX_PLAYERS; ++p) ctx->players[p].deadzone = 25;
    return ctx;
}

void hvin_destroy(HvinContext* ctx) { free(ctx); }

void hvin_update(HvinContext* ctx, const HvinDevice* devices, uint32_t count, const uint8_t* keys, uint32_t key_count) {
    if (!ctx) return;
    ctx->device_count = 0;
    for (uint32_t i = 0; devices && i < count && ctx->device_count < HVIN_MAX_DEVICES; ++i) {
        const HvinDevice* d = &devices[i];
        /* Termination is checked first because later code runs strcmp and formatting on these
           texts. For a repeated id the first record wins, and skipped records use up none of the
           eight places. */
        if (!terminated(d->name, sizeof d->name) || !terminated(d->guid, sizeof d->guid) ||
            !terminated(d->path, sizeof d->path) || find_device(ctx, d->id))
            continue;
        ctx->devices[ctx->device_count++] = *d;
    }
    /* Clearing first means that a short or null key array leaves the remaining keys released
       instead of stuck from the previous frame. */
    memset(ctx->keys, 0, sizeof ctx->keys);
    if (keys) memcpy(ctx->keys, keys, key_count < HVIN_KEYBOARD_KEYS ? key_count : HVIN_KEYBOARD_KEYS);
    reconnect(ctx);
}

uint32_t hvin_devices(const HvinContext* ctx, HvinDevice* out, uint32_t capacity) {
    if (!ctx || !out) return 0;
    const uint32_t n = ctx->device_count < capacity ? ctx->device_count : capacity;
    memcpy(out, ctx->devices, n * sizeof *out);
    return n;
}

int hvin_device_label(const HvinContext* ctx, int32_t id, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    const HvinDevice* d = ctx ? find_device(ctx, id) : NULL;
    if (!d) return 0;
    unsigned same = 0, position = 0;
    /* Counts devices with the same raw name and notes the count on reaching this one: the second
       of three pads named "Pad" becomes "Pad (2)". */
    for (uint32_t i = 0; i < ctx->device_count; ++i)
        if (strcmp(ctx->devices[i].name, d->name) == 0) {
            ++same;
            if (&ctx->devices[i] == d) position = same;
        }
    if (buf && size) {
        if (same >= 2)
            snprintf(buf, size, "%s (%u)", device_shown_name(d), position);
        else
            snprintf(buf, size, "%s", device_shown_name(d));
    }
    return 1;
}

static int offer(const HvinContext* ctx, const HvinPlayer* proposed) {
    return !ctx->hook || ctx->hook(ctx->hook_user, proposed, ctx->player_count) != 0;
}

int hvin_assign(HvinContext* ctx, uint32_t player, uint32_t mode, int32_t device_id) {
    if (!ctx || player >= ctx->player_count || mode > 3) return 0;
    HvinPlayer proposed[HVIN_MAX_PLAYERS];
    memcpy(proposed, ctx->players, sizeof proposed);
    HvinPlayer* pl = &proposed[player];
    const int gamepad = (mode & HVIN_MODE_GAMEPAD) != 0;
    if (gamepad) {
        const HvinDevice* d = find_device(ctx, device_id);
        if (!d) return 0;
        pl->mode = mode;
        /* A device serves one player, so its previous holder loses the gamepad bit and identity
           but keeps the keyboard: mode 3 becomes 1. */
        for (uint32_t q = 0; q < ctx->player_count; ++q) {
            if (q == player || !ctx->bound[q] || ctx->bound_id[q] != device_id) continue;
            proposed[q].mode &= ~(uint32_t)HVIN_MODE_GAMEPAD;
            proposed[q].device_guid[0] = proposed[q].device_path[0] = proposed[q].label[0] = '\0';
        }
        /* A custom label survives only when the player is given the device it already remembered;
           otherwise the new device's name replaces it. */
        if (!(pl->label_custom && device_matches(&ctx->players[player], d))) {
            copy_text(pl->label, sizeof pl->label, device_shown_name(d));
            pl->label_custom = 0;
        }
        copy_text(pl->device_guid, sizeof pl->device_guid, d->guid);
        copy_text(pl->device_path, sizeof pl->device_path, d->path);
    } else {
        pl->mode = mode;
        pl->device_guid[0] = pl->device_path[0] = pl->label[0] = '\0';
    }
    if (!offer(ctx, proposed)) return 0;
    memcpy(ctx->players, proposed, sizeof proposed);
    for (uint32_t q = 0; q < ctx->player_count; ++q)
        if (!(ctx->players[q].mode & HVIN_MODE_GAMEPAD)) ctx->bound[q] = 0;
    /* Binds directly by id instead of calling reconnect, which would refuse two identical pads
       without paths. Later updates keep this binding as long as the device still matches. */
    ctx->bound[player] = gamepad ? 1 : 0;
    if (gamepad) ctx->bound_id[player] = device_id;
    ctx->capture[player] = CAPTURE_IDLE;
    return 1;
}

int hvin_configure(HvinContext* ctx, uint32_t player, const HvinPlayer* record) {
    if (!ctx || player >= ctx->player_count || !record_valid(ctx, record)) return 0;
    HvinPlayer proposed[HVIN_MAX_PLAYERS];
    memcpy(proposed, ctx->players, sizeof proposed);
    proposed[player] = *record;
    if (!offer(ctx, proposed)) return 0;
    const HvinPlayer* old = &ctx->players[player];
    /* This comparison has to precede the copy below, because old points into the table being
       overwritten. With an unchanged identity the binding stays; otherwise reconnect searches
       afresh. */
    if (strcmp(old->device_guid, record->device_guid) != 0 || strcmp(old->device_path, record->device_path) != 0 ||
        !(record->mode & HVIN_MODE_GAMEPAD))
        ctx->bound[player] = 0;
    memcpy(ctx->players, proposed, sizeof proposed);
    ctx->capture[player] = CAPTURE_IDLE;
    reconnect(ctx);
    return 1;
}

int hvin_get_player(const HvinContext* ctx, uint32_t player, HvinPlayer* out) {
    if (!ctx || !out || player >= ctx->player_count) return 0;
    *out = ctx->players[player];
    return 1;
}

int hvin_restore(HvinContext* ctx, const HvinPlayer* players, uint32_t count) {
    if (!ctx || !players || count != ctx->player_count) return 0;
    /* Every record is checked before the first is copied, so one bad record leaves the table
       untouched. The change hook is not consulted here. */
    for (uint32_t p = 0; p < count; ++p)
        if (!record_valid(ctx, &players[p])) return 0;
    memcpy(ctx->players, players, count * sizeof *players);
    memset(ctx->capture, 0, sizeof ctx->capture);
    memset(ctx->bound, 0, sizeof ctx->bound);
    reconnect(ctx);
    return 1;
}

int hvin_connected(const HvinContext* ctx, uint32_t player) {
    if (!ctx || player >= ctx->player_count) return 0;
    return (ctx->players[player].mode & HVIN_MODE_KEYBOARD) || ctx->bound[player];
}

/* The result may point into the context's own label, so its text can change with a later update or
   assignment. */
const char* hvin_player_label(const HvinContext* ctx, uint32_t player) {
    if (!ctx || player >= ctx->player_count) return "None";
    const HvinPlayer* p = &ctx->players[player];
    if (!(p->mode & HVIN_MODE_GAMEPAD)) return (p->mode & HVIN_MODE_KEYBOARD) ? "Keyboard" : "None";
    if (p->label[0]) return p->label;
    return ctx->bound[player] ? "Gamepad" : "Disconnected gamepad";
}

int hvin_binding_held(const HvinDevice* d, uint32_t code, int32_t threshold) {
    /* Code 1000 has an empty mask, which the chord test at the end would report as held, so it is
       turned away here. */
    if (!d || code == 0 || !code_valid(code) || code == 1000) return 0;
    if (code <= 32) return (d->buttons >> (code - 1)) & 1u;
    if (code < 112) {
        /* Code 103 gives k = 1 and is odd, so it tests axis 1 above +threshold; 102 tests the same
           axis below -threshold. */
        const uint32_t k = (code - 100) / 2;
        const int v = d->axes[k];
        return (code & 1) ? v > threshold : v < -threshold;
    }
    /* Code 1005 gives mask 5, so buttons 0 and 2 must both be down; other buttons held at the same
       time do not matter. */
    const uint32_t m = code - 1000;
    return (d->buttons & m) == m;
}

uint32_t hvin_sample(const HvinContext* ctx, uint32_t player) {
    if (!ctx || player >= ctx->player_count || ctx->blocked || ctx->binding_count == 0) return 0;
    const HvinPlayer* p = &ctx->players[player];
    /* A dead zone of 25 percent gives a threshold of 8191, which an axis must exceed to count. */
    const int32_t threshold = (int32_t)(p->deadzone * 32767u / 100u);
    const HvinDevice* d = bound_device(ctx, player);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < ctx->binding_count; ++i) {
        const int key = (p->mode & HVIN_MODE_KEYBOARD) && p->key_codes[i] && ctx->keys[p->key_codes[i]];
        const int pad = (p->mode & HVIN_MODE_GAMEPAD) && d && p->pad_codes[i] &&
                        hvin_binding_held(d, p->pad_codes[i], threshold);
        if (key || pad) bits |= 1u << i;
    }
    return bits;
}

/* Affects hvin_sample alone: updates, rest checks and capture carry on, so a menu can still record
   a binding while play input reads 0. */
void hvin_gameplay_blocked(HvinContext* ctx, int blocked) {
    if (ctx) ctx->blocked = blocked ? 1 : 0;
}

/* Uses a fixed limit of 7999 either way, independent of the player's dead zone, so slight stick
   drift still counts as rest. */
static int device_at_rest(const HvinDevice* d) {
    if (d->buttons) return 0;
    for (int k = 0; k < 6; ++k)
        if (d->axes[k] < -7999 || d->axes[k] > 7999) return 0;
    return 1;
}

int hvin_at_rest(const HvinContext* ctx, uint32_t player) {
    if (!ctx || player >= ctx->player_count) return 1;
    const HvinDevice* d = bound_device(ctx, player);
    return !d || device_at_rest(d);
}

int hvin_capture_begin(HvinContext* ctx, uint32_t player) {
    if (!ctx || player >= ctx->player_count) return 0;
    ctx->capture[player] = CAPTURE_ARMED;
    return 1;
}

uint32_t hvin_capture_poll(HvinContext* ctx, uint32_t player) {
    if (!ctx || player >= ctx->player_count) return 0;
    const HvinDevice* d = bound_device(ctx, player);
    switch (ctx->capture[player]) {
    case CAPTURE_ARMED:
        /* Waiting for rest keeps the button that started the capture from being recorded. This
           poll returns 0 even when it moves on, so a code needs at least one more. */
        if (!d || device_at_rest(d)) ctx->capture[player] = CAPTURE_LISTENING;
        return 0;
    case CAPTURE_LISTENING: {
        if (!d) return 0;
        uint32_t code = 0;
        /* The lowest held button wins and buttons come before axes; a capture yields a single
           source, not a chord. */
        for (uint32_t n = 0; n < 32 && !code; ++n)
            if ((d->buttons >> n) & 1u) code = n + 1;
        /* An axis must pass 20000, well beyond the rest limit, so a light touch is ignored. Axis 4
           at 25000 gives 100 + 8 + 1 = 109. */
        for (uint32_t k = 0; k < 6 && !code; ++k)
            if (d->axes[k] < -20000 || d->axes[k] > 20000) code = 100 + 2 * k + (d->axes[k] > 0 ? 1 : 0);
        if (code) ctx->capture[player] = CAPTURE_IDLE;
        return code;
    }
    default:
        return 0;
    }
}
