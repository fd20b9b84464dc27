// launcher_input.cpp — the launcher's gamepad slots, poll and identity (launcher_input.h).
#include "launcher/input/launcher_input.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "launcher/model/holvanui_checksum.h"
#include "runtime/platform/device_path.h"
#include "runtime/platform/sdl_gamepad.h"

namespace {

// Keeps a small table of open gamepads in step with what SDL reports and fills one record per pad
// for the launcher. Each poll lists the connected pads, opens new ones, reads the gyro on request
// and closes those no longer listed. The identity is computed once at opening and copied from the
// slot afterwards. The button and axis queries use the same table, so they know a pad only after a
// poll has opened it. Shutdown releases whatever is still open.
struct OpenPad {
    uint32_t instance_id;
    SdlGamepad* gamepad;  // null: the slot is free
    int gyro_enabled;     // this module switched the gyro on
    char identity[65];
};

// Owns the SDL handles. Static storage starts zeroed, so every slot begins free; slot order is
// unrelated to the order of the poll's records.
OpenPad s_open[LAUNCHER_INPUT_SLOTS];

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// The handle test matters because a slot can hold an id without an open pad. The pointer refers to
// the table entry and means this pad only until the slot is closed.
OpenPad* slot_of(uint32_t id) {
    for (OpenPad& s : s_open)
        if (s.gamepad && s.instance_id == id) return &s;
    return nullptr;
}

// The gyro is switched off while the handle is still open, and only if this module switched it on.
// A free slot is merely reset.
void close_slot(OpenPad& s) {
    if (s.gamepad) {
        if (s.gyro_enabled) sdl_gamepad_set_gyro(s.gamepad, false);
        sdl_gamepad_close(s.gamepad);
    }
    s = OpenPad{};
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The path must not be null; both callers test that first. A path such as "/dev/input/event3" is
// refused, since that number can change between connections.
bool stable_path(const char* path) {
    return starts_with(path, "\\\\?\\") || starts_with(path, "\\\\.\\") || starts_with(path, "/dev/input/by-id/") ||
           starts_with(path, "/dev/input/by-path/") || starts_with(path, "/sys/devices/");
}

// Opens the pad in a free slot; false when all 8 are taken.
bool open_slot(LauncherPadInfo& rec) {
    OpenPad* free_slot = nullptr;
    for (OpenPad& s : s_open)
        if (!s.gamepad) {
            free_slot = &s;
            break;
        }
    if (!free_slot) return false;
    OpenPad& s = *free_slot;
    s = OpenPad{};
    s.instance_id = rec.instance_id;
    s.gamepad = sdl_gamepad_open(rec.instance_id);
    if (!s.gamepad) return true;  // the slot stays free; the record gets no identity
    const char* path = sdl_gamepad_path(s.gamepad);
    // Empty when the path is already stable, missing or cannot be resolved. The original path is
    // then passed on, and the identity function falls back to the serial if it is not stable.
    std::string location = path && *path && !stable_path(path) ? platform_stable_device_path(path) : std::string();
    launcher_input_identity(s.identity, rec.guid, location.empty() ? path : location.c_str(),
                            sdl_gamepad_serial(s.gamepad));
    char* mapping = sdl_gamepad_mapping(s.gamepad);
    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", rec.instance_id,
                 rec.name[0] ? rec.name : "Gamepad", rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
    // The mapping string belongs to the caller, so it is released after printing; SDL_free accepts
    // null.
    SDL_free(mapping);
    return true;
}

}  // namespace

// Hashes the guid with a stable path or, failing that, the serial. The result is 64 hex digits, or
// an empty string when there is neither, an input is too long or memory runs out.
void launcher_input_identity(char out[65], const char* guid, const char* device_path, const char* serial) {
    out[0] = '\0';
    guid = guid ? guid : "";
    char marker = 0;
    const char* location = nullptr;
    if (device_path && stable_path(device_path)) {
        marker = 'p';
        location = device_path;
    } else if (serial && *serial) {
        marker = 's';
        location = serial;
    }
    if (!location || !*location) return;
    const size_t guid_len = std::strlen(guid), loc_len = std::strlen(location);
    if (guid_len > 40 || loc_len > 32768) return;
    std::string bytes;
    try {
        bytes.reserve(guid_len + 2 + loc_len);
        bytes.append(guid, guid_len);
        // The zero byte ends the guid, and the marker keeps a path and a serial with equal text
        // from giving the same hash.
        bytes.push_back('\0');
        bytes.push_back(marker);
        bytes.append(location, loc_len);
    } catch (const std::bad_alloc&) {
        return;
    }
    uint8_t digest[32];
    holvanui_sha256_compute(bytes.data(), bytes.size(), digest);
    // Each step writes two digits and a terminator that the next step overwrites; the last
    // terminator lands in out[64].
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

int launcher_input_poll(LauncherPadInfo* out, int capacity, int want_gyro) {
    if (!out || capacity < 1) return 0;
    const int cap = capacity < LAUNCHER_INPUT_SLOTS ? capacity : LAUNCHER_INPUT_SLOTS;
    for (int i = 0; i < cap; ++i) out[i] = LauncherPadInfo{};
    int count = 0;
    for (const uint32_t id : sdl_gamepad_ids()) {
        if (count >= cap) break;
        LauncherPadInfo& rec = out[count++];
        rec.instance_id = id;
        OpenPad* s = slot_of(id);
        // An open pad's name comes from its handle; only a new one is looked up by id.
        const char* name = s ? sdl_gamepad_name(s->gamepad) : sdl_gamepad_name_for_id(id);
        copy_text(rec.name, sizeof rec.name, name ? name : "Gamepad");
        sdl_gamepad_guid_for_id(id, rec.guid, sizeof rec.guid);
        if (!s) {
            if (!open_slot(rec)) continue;  // every slot in use: listed, not opened
            s = slot_of(id);
            if (!s) continue;  // SDL could not open it
        }
        if (want_gyro) {
            // The flag is set only on success, so a failed switch-on is tried again at the next
            // poll.
            if (!s->gyro_enabled && sdl_gamepad_has_gyro(s->gamepad) && sdl_gamepad_set_gyro(s->gamepad, true))
                s->gyro_enabled = 1;
            float gyro[3];
            if (s->gyro_enabled && sdl_gamepad_gyro(s->gamepad, gyro)) {
                rec.has_gyro = 1;
                rec.gyro_z = gyro[2];
            }
        } else if (s->gyro_enabled) {
            sdl_gamepad_set_gyro(s->gamepad, false);
            s->gyro_enabled = 0;
        }
        copy_text(rec.identity, sizeof rec.identity, s->identity);
    }
    // Runs after the listing, so a slot freed here serves a new pad only from the next poll. Pads
    // cut off by a small capacity count as unseen and are closed too.
    for (OpenPad& s : s_open) {
        if (!s.gamepad) continue;
        bool seen = false;
        for (int i = 0; i < count && !seen; ++i) seen = out[i].instance_id == s.instance_id;
        if (!seen) close_slot(s);
    }
    return count;
}

// A pad that is not open counts as at rest. An axis exactly at the limit still does as well.
int launcher_input_gamepad_at_rest(uint32_t id) {
    OpenPad* s = slot_of(id);
    if (!s) return 1;
    for (int b = 0; b < kSdlGamepadButtons; ++b)
        if (sdl_gamepad_button(s->gamepad, b)) return 0;
    for (int a = 0; a < kSdlGamepadAxes; ++a) {
        const int v = sdl_gamepad_axis(s->gamepad, a);
        if (v > LAUNCHER_INPUT_AXIS_REST || v < -LAUNCHER_INPUT_AXIS_REST) return 0;
    }
    return 1;
}

// Bit b stands for button b: buttons 0 and 3 held give 9. Zero also means the pad is not open.
int launcher_input_gamepad_button_mask(uint32_t id) {
    OpenPad* s = slot_of(id);
    if (!s) return 0;
    int mask = 0;
    for (int b = 0; b < kSdlGamepadButtons; ++b)
        if (sdl_gamepad_button(s->gamepad, b)) mask |= 1 << b;
    return mask;
}

// Leaves every slot free, so a later poll can open the pads again.
void launcher_input_shutdown(void) {
    for (OpenPad& s : s_open) close_slot(s);
}
