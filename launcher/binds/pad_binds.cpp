// pad_binds.cpp — the gamepad binding store (see pad_binds.h).
//
// Sections:
//   1. Specs
//   2. Stores and device maps
//   3. Reading, repairing and writing the file
//   4. Operations
//   5. Per-system forms
#include "launcher/binds/pad_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef VESSIK_SDL3
#include <SDL3/SDL_gamepad.h>
#else
#include <SDL_gamecontroller.h>
#endif

#include "launcher/binds/binds_io.h"

// =================================================================================================
// 1. Specs
// =================================================================================================

namespace {

// The position of a name here is the button number the operations take, and kPsxPadDefaults lists
// its inputs in the same order, so a new button goes into both tables at one place. Index 8, for
// example, pairs "l1" with "leftshoulder". The names must be lower case, because set_button
// lower-cases the file's key and then compares exactly.
const char* const kPsxKeys[] = {"up", "down", "left", "right", "triangle", "circle", "cross", "square",
                                "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
                                "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
const char* const kPsxPadDefaults[] = {"dpup",   "dpdown",  "dpleft", "dpright", "y",       "b",       "a",
                                       "x",      "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger",
                                       "leftstick", "rightstick", "start", "back", "lefty-", "lefty+", "leftx-",
                                       "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
// The list ends with a null, which is how has_required_line knows where to stop.
const char* const kPsxPrefixes[] = {"ls_", "rs_", nullptr};
// Goes only into a file that keeps no lines of its own. [controller] is not one of the store's
// sections, so later rewrites carry it over as ordinary kept text, with whatever values it then
// holds.
constexpr const char* kPsxHeader =
    "; Vessik input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// hvui_snes_pad_binds_index_from_ui holds indexes into this order, so moving a name means changing
// that table too.
const char* const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// Pairs the face buttons by place rather than by letter: the SNES "a" takes the pad's "b", and "x"
// takes "y".
const char* const kSnesDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                     "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr const char* kSnesHeader =
    "; ombrel input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

const char* const kN64Keys[] = {"a",     "b",       "z",      "start",    "dpad_up",  "dpad_down",
                                "dpad_left", "dpad_right", "l", "r",      "c_up",     "c_down",
                                "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
// The C buttons sit on the right stick's directions and the stick on the left one's. The d-pad
// defaults start at index 4, not 0, which is why this system's spec ends in 4.
const char* const kN64Defaults[] = {"a",      "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                    "dpleft", "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                    "rightx-", "rightx+", "lefty-",      "lefty+",  "leftx-",  "leftx+"};
constexpr const char* kN64Header =
    "; quillon input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

const char* const kGbaKeys[] = {"up",     "down",     "left",     "right",     "a",     "b",     "l",
                                "r",      "start",    "select",   "up_alt",    "down_alt", "left_alt", "right_alt",
                                "a_alt",  "b_alt",    "l_alt",    "r_alt",     "start_alt", "select_alt"};
// The ten "_alt" rows have no default. spec_defaults turns each null into an empty binding, which
// file_text writes as "none".
const char* const kGbaDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder",
                                    "start", "back", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr};

}  // namespace

// The first number is the length of both tables, and it has to match them because loops index the
// tables up to it. The 9 is the width of the key column; a 0 there lets key_width work it out. A
// store is found by the address of its spec, so each spec must remain one object that lives as
// long as the program.
const HvuiPadSpec kPsxPadSpec = {kPsxKeys, kPsxPadDefaults, 24, 4, 10, 9, kPsxHeader, kPsxPrefixes, 0};
const HvuiPadSpec kSnesPadSpec = {kSnesKeys, kSnesDefaults, 12, 4, 10, 0, kSnesHeader, nullptr, 0};
const HvuiPadSpec kN64PadSpec = {kN64Keys, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};
const HvuiPadSpec kHvuiGbaPadSpec = {kGbaKeys, kGbaDefaults, 20, 4, 20, 0, nullptr, nullptr, 0};

// =================================================================================================
// 2. Stores and device maps
// =================================================================================================

namespace {

using Bindings = std::vector<std::string>;  // one per button, at most 47 bytes each

// While a slot is in use, binds has one entry per button of the spec, so a button number that
// good_button accepts can index it directly. A free slot has an empty list and must not be
// indexed.
struct Device {
    bool in_use = false;
    std::string guid, name;  // at most 39 and 63 bytes
    bool name_custom = false;
    int deadzone = 0;
    Bindings binds;
};

// Holds one file at a time for one spec. Asking for the same spec with another path drops what is
// in memory and loads that file, which loses nothing because commit saves each edit or undoes it.
struct Store {
    const HvuiPadSpec* spec = nullptr;
    bool loaded = false;
    // The file exists but could not be read: the defaults stand in, and every use tries it again,
    // so that a later edit never writes them over the file's bindings.
    bool unread = false;
    // The path after the cut to 1023 bytes. loaded_store compares it with the caller's path to
    // decide whether the memory copy still applies.
    std::string path;
    // The shared [mapping] section: the bindings shown for a pad without a map of its own, and the
    // starting point of each new map.
    Bindings mapping;
    // A fixed array, so a Device pointer stays valid while other pads are added or deleted.
    // Deleting leaves a gap, which device_for fills first.
    Device devices[HVUI_PAD_MAX_DEVICES];
} s_stores[HVUI_PAD_MAX_STORES];

int buttons(const HvuiPadSpec* s) { return s->count < HVUI_PAD_MAX_BUTTONS ? s->count : HVUI_PAD_MAX_BUTTONS; }

// Takes a long so that the result of strtol is limited before it is narrowed: 70000 becomes 100
// and -5 becomes 0.
int clamp_deadzone(long d) { return d < 0 ? 0 : d > 100 ? 100 : int(d); }

// The limit n counts bytes, not characters.
std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// A name goes into a line of its own: control bytes (a line break could start new lines) become
// blanks.
std::string clean_text(const char* text, size_t n) {
    // Cutting comes before blanking, and blanking swaps one byte for one, so the result never
    // exceeds n bytes. A null text gives an empty string.
    std::string s = cut(text ? text : "", n);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

// Always returns buttons(s) entries, with an empty string where the spec has no default. The other
// full lists are copies of such a list, which keeps their sizes equal.
Bindings spec_defaults(const HvuiPadSpec* s) {
    Bindings b(size_t(buttons(s)));
    for (int i = 0; i < buttons(s); ++i) b[size_t(i)] = cut(s->defaults && s->defaults[i] ? s->defaults[i] : "", 47);
    return b;
}

// A pad is looked up by its GUID as the map keeps it (cut to 39 bytes, control bytes blank), so
// every call with one GUID finds the one map made for it.
Device* find_device(Store& st, const char* guid) {
    if (!guid || !*guid) return nullptr;
    const std::string key = clean_text(guid, 39);
    for (Device& d : st.devices)
        if (d.in_use && binds_iequal(d.guid, key)) return &d;
    return nullptr;
}

// The pad's map, made from the current [mapping] when new; null when all 16 are taken.
Device* device_for(Store& st, const std::string& guid) {
    // An empty GUID gets no map. It can come from a "[gamepads]" line with nothing before the
    // equals sign.
    if (guid.empty()) return nullptr;
    if (Device* d = find_device(st, guid.c_str())) return d;
    for (Device& d : st.devices) {
        if (d.in_use) continue;
        // Copies the shared bindings as they stand now; later changes to them do not reach this
        // map. In a file with [gamepads] ahead of [mapping], as file_text writes it, the copy
        // still holds the spec's defaults, and the pad's own section then sets every button.
        d = Device{true, clean_text(guid.c_str(), 39), "", false, st.spec->default_deadzone, st.mapping};
        return &d;
    }
    return nullptr;
}

// Finds the spec's store or claims the first free one. Stores are never given back, so
// HVUI_PAD_MAX_STORES limits how many different specs one run can use. A null spec yields null,
// and callers rely on that check before they read the spec.
Store* store_for(const HvuiPadSpec* spec) {
    if (!spec) return nullptr;
    for (Store& st : s_stores)
        if (st.spec == spec) return &st;
    for (Store& st : s_stores)
        if (!st.spec) {
            st = Store{};
            st.spec = spec;
            return &st;
        }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise HVUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

// =================================================================================================
// 3. Reading, repairing and writing the file
// =================================================================================================

std::string binding_value(const std::string& value) {
    // Anything from a zero byte on is dropped before the 47-byte cut. Of a comma-separated list
    // only the first source is kept, so "A, B" is stored as "a" and the next rewrite writes just
    // that one. "none" and "disabled" both mean unbound.
    std::string v = cut(value.substr(0, value.find('\0')), 47);
    v = binds_lower(binds_trim(v.substr(0, v.find(','))));
    return v == "none" || v == "disabled" ? std::string() : v;
}

// A key the spec does not know is ignored, and a repeated key takes the last value. Ignored lines
// in the store's sections are gone after a rewrite, since file_text writes those sections from
// memory.
void set_button(const HvuiPadSpec* spec, Bindings& b, const std::string& key, const std::string& value) {
    const std::string k = binds_lower(cut(key, 31));
    for (int i = 0; i < buttons(spec); ++i)
        if (k == spec->keys[i]) {
            b[size_t(i)] = binding_value(value);
            return;
        }
}

// The header's lowercased name when `line` (already trimmed) is one.
std::string section_of(const std::string& line) {
    const size_t close = line.find(']');
    // The line must begin with '[', so a closing bracket is at position 1 or later and close - 1
    // cannot wrap. Without one, the rest of the line is the name. "[Mapping.AB] x" gives
    // "mapping.ab".
    return binds_lower(cut(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), 95));
}

// Where the file's own text starts: after the UTF-8 byte-order mark the game writes at the top of
// its default file (and that Windows editors add), which the game's reader skips too.
size_t text_start(const std::string& text) { return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

// Fills a store that already holds the defaults, so a button the file does not mention keeps its
// default in [mapping], or the value its map was copied with in a pad's section.
void parse(Store& st, const std::string& text) {
    const HvuiPadSpec* spec = st.spec;
    std::string section;
    Device* device = nullptr;
    for (const std::string& raw : binds_split_lines(text.substr(text_start(text)), 255)) {
        const std::string line = binds_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = section_of(line);
            // Cleared at each header, so lines after a skipped pad or a foreign section cannot
            // land in the map before it.
            device = nullptr;
            if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) device = device_for(st, section.substr(8));
            continue;
        }
        const size_t eq = line.find('=');
        // A line with no equals sign is skipped. The split is at the first one, so a pad name may
        // itself contain "=".
        if (eq == std::string::npos) continue;
        const std::string key = binds_trim(line.substr(0, eq)), value = binds_trim(line.substr(eq + 1));
        if (section == "mapping") {
            set_button(spec, st.mapping, key, value);
        } else if (section.compare(0, 8, "mapping.") == 0) {
            if (!device) continue;  // a 17th pad is skipped with its lines
            const std::string k = binds_lower(key);
            // Text that is not a number reads as 0 here, not as the default deadzone.
            if (k == "deadzone") device->deadzone = clamp_deadzone(std::strtol(value.c_str(), nullptr, 10));
            else if (k == "name_custom") device->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0;
            else if (k == "name") {
                // Taken only while the pad has no name, whereas [gamepads] below overwrites. So
                // the [gamepads] name wins whichever section comes first. file_text writes names
                // only there.
                if (device->name.empty()) device->name = clean_text(value.c_str(), 63);
            } else set_button(spec, device->binds, key, value);
        } else if (section == "gamepads") {
            if (Device* d = device_for(st, binds_lower(cut(key, 39)))) d->name = clean_text(value.c_str(), 63);
        }
    }
}

// A direction bound to another direction's input, while that other one kept its own, gets its own
// default back.
bool heal_cardinals(const HvuiPadSpec* spec, Bindings& b) {
    // The directions are the run of cardinal_count buttons from cardinal_start, held within the
    // button count so that a short spec cannot be read past its end.
    const int from = spec->cardinal_start, to = std::min(from + spec->cardinal_count, buttons(spec));
    const Bindings defaults = spec_defaults(spec);
    bool changed = false;
    for (int i = from; i < to; ++i) {
        const std::string& mine = b[size_t(i)];
        // An unbound direction is left alone: it may have been cleared on purpose and clashes with
        // nothing.
        if (mine.empty() || mine == defaults[size_t(i)]) continue;
        for (int j = from; j < to; ++j) {
            // With up = dpdown and down = dpdown, up matches down's default while down still has
            // it, so up returns to dpup. A full swap, up = dpdown and down = dpup, stays, because
            // neither direction kept its own default. Repairs are made in place, so a direction
            // healed early counts as having its default for the later ones.
            if (j == i || b[size_t(j)] != defaults[size_t(j)] || defaults[size_t(j)] != mine) continue;
            b[size_t(i)] = defaults[size_t(i)];
            changed = true;
            break;
        }
    }
    return changed;
}

int key_width(const HvuiPadSpec* spec) {
    if (spec->key_width > 0) return spec->key_width;
    // 11 is the length of "name_custom", the longest of the fixed keys in a pad's section, so it
    // lines up with the button rows. A spec with its own smaller width still gets whole keys,
    // because printf padding never shortens text.
    int width = 11;
    for (int i = 0; i < buttons(spec); ++i) width = std::max(width, int(std::strlen(spec->keys[i])));
    return width;
}

// Decides which sections a rewrite replaces. A name added here has its old lines thrown away, so
// file_text must also write that section back.
bool store_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

// Builds the whole new file from the old text and the store. Comments within the store's own
// sections are lost, while those above the first header or in other sections survive.
std::string file_text(const Store& st, const std::string& old) {
    const HvuiPadSpec* spec = st.spec;
    // The old file's own lines (its [controller] block, comments) stay in order; the store's
    // sections are written anew after them.
    std::vector<std::string> kept;
    bool dropping = false;
    size_t at_start = text_start(old);  // a first line's mark stays with that line
    // Starts with dropping off, so lines before the first header are kept. Each header decides for
    // the lines under it until the next: [controller] is kept, a following [mapping] is dropped,
    // and another section after that is kept again.
    for (const std::string& line : binds_split_lines(old, 0)) {
        // On the first line the check starts after the byte-order mark; otherwise a marked
        // "[mapping]" there would not be seen as a header and would be written twice. Later lines
        // start at 0.
        size_t at = at_start;
        at_start = 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at < line.size() && line[at] == '[') dropping = store_section(section_of(line.substr(at)));
        if (!dropping) kept.push_back(line);
    }
    while (!kept.empty() && binds_trim(kept.back()).empty()) kept.pop_back();
    std::string out;
    if (kept.empty()) {
        out = spec->header ? spec->header : "";
    } else {
        for (const std::string& line : kept) out += line + "\n";
        // Exactly one blank line follows the kept text. The trailing blanks were removed above, so
        // repeated saves do not make the gap grow.
        out += "\n";
    }
    const int width = key_width(spec);
    char line[256];
    bool any_name = false;
    // [gamepads] is written only when some pad has a name. A nameless pad is still kept by its own
    // [mapping.<guid>] section.
    for (const Device& d : st.devices) any_name = any_name || (d.in_use && !d.name.empty());
    if (any_name) {
        out += "[gamepads]\n";
        for (const Device& d : st.devices)
            if (d.in_use && !d.name.empty()) out += d.guid + " = " + d.name + "\n";
        out += "\n";
    }
    auto bindings = [&](const Bindings& b) {
        for (int i = 0; i < buttons(spec); ++i) {
            // An unbound button is written as "none" rather than left out, since a missing line
            // would bring the default back on the next load. A binding is at most 47 bytes, so a
            // row fits the buffer.
            std::snprintf(line, sizeof line, "%-*s = %s\n", width, spec->keys[i],
                          b[size_t(i)].empty() ? "none" : b[size_t(i)].c_str());
            out += line;
        }
    };
    // [mapping] has to come before the pads' sections, because parse copies it into a map that a
    // section header creates.
    out += "[mapping]\n";
    bindings(st.mapping);
    out += "\n";
    for (const Device& d : st.devices) {
        if (!d.in_use) continue;
        out += "[mapping." + d.guid + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", width, "deadzone", clamp_deadzone(d.deadzone), width,
                      "name_custom", d.name_custom ? 1 : 0);
        out += line;
        bindings(d.binds);
        out += "\n";
    }
    return out;
}

bool write_file(const Store& st) {
    // The text is built from the content handed over at the time of writing, not from what was
    // read at load, so lines of other sections changed in between are carried over.
    return binds_rewrite(st.path, "[pad_binds]", [&](const std::string& old) { return file_text(st, old); });
}

// Tells whether the file has at least one line starting with a prefix the spec requires. A PSX
// file with no "ls_" or "rs_" line fails, and loaded_store then rewrites it with all 24 buttons. A
// spec without prefixes passes at once.
bool has_required_line(const HvuiPadSpec* spec, const std::string& text) {
    if (!spec->required_prefixes) return true;
    for (const std::string& raw : binds_split_lines(text, 0)) {
        size_t at = 0;
        while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t' || raw[at] == '\r')) ++at;
        for (const char* const* p = spec->required_prefixes; *p; ++p)
            if (raw.compare(at, std::strlen(*p), *p) == 0) return true;
    }
    return false;
}

// Every operation gets its store here. The result is null only for a null spec or when no store is
// free; a file that is absent or cannot be read still gives a usable store with the defaults.
Store* loaded_store(const HvuiPadSpec* spec, const char* path, bool force = false) {
    Store* st = store_for(spec);
    if (!st) return nullptr;
    // The memory copy is used only when the path matches and the last read worked. A null path
    // never matches, so it reads "input.ini" again on each call.
    if (!force && st->loaded && !st->unread && path && st->path == path) return st;
    const std::string file = cut(path ? path : "input.ini", 1023);
    // Must be worked out before unread and path are overwritten below. It limits the message to
    // one while the same file keeps failing, although each call tries to read it again.
    const bool was_unread = st->unread && st->path == file;
    st->unread = false;
    st->path = file;
    // Defaults go in and all pads are cleared before the read, so nothing of an earlier file
    // remains whichever way the read ends.
    st->mapping = spec_defaults(spec);
    for (Device& d : st->devices) d = Device{};
    st->loaded = true;
    std::string text;
    // A missing file (ENOENT) is a normal first start and leads to a new file below. Any other
    // error returns early, ahead of the write, so the defaults are not saved at that point.
    const int err = binds_file_read(st->path, text);
    if (err != 0 && err != ENOENT) {
        st->unread = true;
        if (!was_unread)
            std::fprintf(stderr, "[pad_binds] cannot read %s (%s); the defaults are shown and the file is left alone\n",
                         st->path.c_str(), std::strerror(err));
        return st;
    }
    if (err == 0) parse(*st, text);
    bool repaired = heal_cardinals(spec, st->mapping);
    // heal_cardinals stands first in the "||" on purpose: with repaired in front, the first repair
    // would stop the remaining pads from being checked.
    for (Device& d : st->devices)
        if (d.in_use) repaired = heal_cardinals(spec, d.binds) || repaired;
    // Loading writes the file only when it is absent, was repaired or lacks a required line;
    // otherwise opening a store leaves it untouched.
    if (err == ENOENT || repaired || !has_required_line(spec, text)) write_file(*st);
    return st;
}

// Applies an edit: written to the file, or undone when the write fails.
template <class Edit>
int commit(Store* st, Edit edit) {
    // Accepts the null that loaded_store may return, so the check does not depend on each caller.
    if (!st) return 0;
    // All pads are saved, not just the edited one, because an edit may also claim a new slot
    // through device_for.
    const Bindings mapping = st->mapping;
    Device before[HVUI_PAD_MAX_DEVICES];
    for (int i = 0; i < HVUI_PAD_MAX_DEVICES; ++i) before[i] = st->devices[i];
    // Nothing is restored on this path, so an edit must return false only if it has changed
    // nothing. The edits below do so only when they find or get no pad.
    if (!edit(*st)) return 0;
    if (write_file(*st)) return 1;
    st->mapping = mapping;
    for (int i = 0; i < HVUI_PAD_MAX_DEVICES; ++i) st->devices[i] = before[i];
    return 0;
}

bool good_button(const HvuiPadSpec* spec, int button) { return button >= 0 && button < buttons(spec); }


}  // namespace

// =================================================================================================
// 4. Operations
// =================================================================================================

std::string hvui_pad_input_name(int kind, int code, int direction) {
#ifdef VESSIK_SDL3
    const char* button = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
    const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
#else
    const char* button = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
    const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
#endif
    // Both names are looked up above although the code fits just one of them; kind picks the right
    // one. A button SDL has no name for gives an empty string.
    if (kind == 1) return button ? button : "";
    // An axis name carries its direction: "lefty" with direction -1 gives "lefty-", and with 0 or
    // more "lefty+". An unknown axis becomes "axis-" or "axis+". Any other kind returns an empty
    // string, which hvui_pad_binds_set stores as unbound.
    if (kind == 2) return std::string(axis && *axis ? axis : "axis") + (direction < 0 ? "-" : "+");
    return {};
}


// Reads the file again even when it is already loaded, which picks up changes made to it from
// outside.
void hvui_pad_binds_init(const HvuiPadSpec* spec, const char* path) { loaded_store(spec, path, true); }

void hvui_pad_binds_label(const HvuiPadSpec* spec, const char* path, const char* guid, int button, char* out,
                          size_t out_size) {
    binds_copy(out, out_size, "");
    Store* st = loaded_store(spec, path);
    // The store is tested first because good_button reads the spec, and a null spec has already
    // given a null store.
    if (!st || !good_button(spec, button)) return binds_copy(out, out_size, "(unbound)");
    const Device* d = find_device(*st, guid);
    // A pad without a map, or a null or empty GUID, shows the shared [mapping].
    const std::string& b = (d ? d->binds : st->mapping)[size_t(button)];
    binds_copy(out, out_size, b.empty() ? "(unbound)" : b);
}

// Edits only a pad's own map, so a GUID is required and the shared [mapping] is never changed
// here. The first edit gives the pad a copy of [mapping] with this one button replaced. Returns 1
// once the file is written, 0 for a bad argument, a full table or a failed write.
int hvui_pad_binds_set(const HvuiPadSpec* spec, const char* path, const char* guid, int button, int kind, int code,
                       int direction) {
    Store* st = loaded_store(spec, path);
    if (!st || !guid || !*guid || !good_button(spec, button)) return 0;
    return commit(st, [&](Store& s) {
        Device* d = device_for(s, guid);
        if (d) d->binds[size_t(button)] = cut(hvui_pad_input_name(kind, code, direction), 47);
        return d != nullptr;
    });
}

int hvui_pad_binds_reset(const HvuiPadSpec* spec, const char* path, const char* guid) {
    Store* st = loaded_store(spec, path);
    if (!st || !guid || !*guid) return 0;
    return commit(st, [&](Store& s) {
        Device* d = device_for(s, guid);
        // Takes the spec's defaults, not the file's [mapping]. The pad's name, its name_custom
        // mark and its deadzone stay.
        if (d) d->binds = spec_defaults(spec);
        return d != nullptr;
    });
}

// Makes a map for a pad seen for the first time and refreshes the name and deadzone of a known
// one.
int hvui_pad_binds_remember(const HvuiPadSpec* spec, const char* path, const char* guid, const char* display_name,
                            int deadzone) {
    Store* st = loaded_store(spec, path);
    if (!st || !guid || !*guid) return 0;
    return commit(st, [&](Store& s) {
        Device* d = device_for(s, guid);
        if (!d) return false;
        // "Gamepad" counts as no name, so it does not replace a better one already stored. A
        // custom name is replaced only if it is empty.
        const bool named = display_name && *display_name && std::strcmp(display_name, "Gamepad") != 0;
        if (named && (!d->name_custom || d->name.empty())) d->name = clean_text(display_name, 63);
        // A negative deadzone means leave it as it is; hvui_pad_binds_save_profile takes the same
        // value as a request for the spec's default.
        if (deadzone >= 0) d->deadzone = clamp_deadzone(deadzone);
        return true;
    });
}

int hvui_pad_binds_save_profile(const HvuiPadSpec* spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone) {
    Store* st = loaded_store(spec, path);
    if (!st || !guid || !*guid) return 0;
    return commit(st, [&](Store& s) {
        Device* d = device_for(s, guid);
        if (!d) return false;
        // An empty or null name keeps the old one, while the custom mark and the deadzone are set
        // in any case.
        if (name && *name) d->name = clean_text(name, 63);
        d->name_custom = name_custom != 0;
        d->deadzone = clamp_deadzone(deadzone < 0 ? spec->default_deadzone : deadzone);
        return true;
    });
}

int hvui_pad_binds_rename(const HvuiPadSpec* spec, const char* path, const char* guid, const char* name) {
    Store* st = loaded_store(spec, path);
    if (!st || !guid || !*guid || !name || !*name) return 0;
    return commit(st, [&](Store& s) {
        Device* d = device_for(s, guid);
        if (!d) return false;
        d->name = clean_text(name, 63);
        // The mark stops hvui_pad_binds_remember from putting the device's own name back later.
        d->name_custom = true;
        return true;
    });
}

int hvui_pad_binds_delete(const HvuiPadSpec* spec, const char* path, const char* guid) {
    Store* st = loaded_store(spec, path);
    if (!st) return 0;
    return commit(st, [&](Store& s) {
        Device* d = find_device(s, guid);
        // Resetting the slot frees it for another pad, and the rewrite leaves out the pad's
        // section and its [gamepads] line. An unknown GUID returns 0 and writes nothing.
        if (d) *d = Device{};
        return d != nullptr;
    });
}

int hvui_pad_binds_known_count(const HvuiPadSpec* spec, const char* path) {
    Store* st = loaded_store(spec, path);
    int n = 0;
    if (st)
        for (const Device& d : st->devices) n += d.in_use ? 1 : 0;
    return n;
}

// The index counts used slots only, from 0 up to hvui_pad_binds_known_count - 1. It is a position,
// not a lasting id: after a delete the later pads move down by one.
int hvui_pad_binds_known_at(const HvuiPadSpec* spec, const char* path, int index, char* guid_out, size_t guid_size,
                            char* name_out, size_t name_size) {
    binds_copy(guid_out, guid_size, "");
    binds_copy(name_out, name_size, "");
    Store* st = loaded_store(spec, path);
    if (!st || index < 0) return 0;
    for (const Device& d : st->devices) {
        // The index is lowered only on used slots, because "||" stops at a free one. With slots 0
        // and 2 in use, index 1 passes slot 0, skips slot 1 and stops at slot 2.
        if (!d.in_use || index-- != 0) continue;
        binds_copy(guid_out, guid_size, d.guid);
        // A pad without a real name is shown by the last 8 characters of its GUID, so that several
        // such pads can be told apart. A shorter GUID gives plain "Controller".
        if (!d.name.empty() && d.name != "Gamepad") binds_copy(name_out, name_size, d.name);
        else if (d.guid.size() >= 8) binds_copy(name_out, name_size, "Controller \xE2\x80\xA6" + d.guid.substr(d.guid.size() - 8));
        else binds_copy(name_out, name_size, "Controller");
        return 1;
    }
    return 0;
}

void hvui_pad_binds_name(const HvuiPadSpec* spec, const char* path, const char* guid, char* out, size_t out_size) {
    binds_copy(out, out_size, "");
    Store* st = loaded_store(spec, path);
    if (const Device* d = st ? find_device(*st, guid) : nullptr) binds_copy(out, out_size, d->name);
}

int hvui_pad_binds_name_is_custom(const HvuiPadSpec* spec, const char* path, const char* guid) {
    Store* st = loaded_store(spec, path);
    const Device* d = st ? find_device(*st, guid) : nullptr;
    return d && d->name_custom ? 1 : 0;
}

int hvui_pad_binds_deadzone(const HvuiPadSpec* spec, const char* path, const char* guid) {
    Store* st = loaded_store(spec, path);
    const Device* d = st ? find_device(*st, guid) : nullptr;
    // An unknown pad reports the spec's default, the same value a new map would start with. A null
    // spec gives 0.
    return d ? clamp_deadzone(d->deadzone) : spec ? spec->default_deadzone : 0;
}

void hvui_pad_binds_sibling_path(const char* base, const char* name, char* out, size_t out_size) {
    if (!name || !*name) return binds_copy(out, out_size, "");
    const std::string b = base ? base : "";
    const size_t sep = b.find_last_of("/\\");
    // Keeps everything up to and including the last slash of either kind: "cfg/keys.cfg" with
    // "input.ini" gives "cfg/input.ini". A base without a slash gives the bare name.
    binds_copy(out, out_size, (sep == std::string::npos ? std::string() : b.substr(0, sep + 1)) + name);
}

// =================================================================================================
// 5. Per-system forms
// =================================================================================================

#define HVUI_PAD_BINDS_ADAPTER(prefix, label_name, spec)                                                              \
    void prefix##_init(const char* path) { hvui_pad_binds_init(&spec, path); }                                       \
    void prefix##_##label_name(const char* path, const char* guid, int button, char* out, size_t out_size) {         \
        hvui_pad_binds_label(&spec, path, guid, button, out, out_size);                                              \
    }                                                                                                                \
    int prefix##_set(const char* path, const char* guid, int button, int kind, int code, int direction) {            \
        return hvui_pad_binds_set(&spec, path, guid, button, kind, code, direction);                                 \
    }                                                                                                                \
    int prefix##_reset(const char* path, const char* guid) { return hvui_pad_binds_reset(&spec, path, guid); }       \
    int prefix##_remember(const char* path, const char* guid, const char* display_name, int deadzone) {              \
        return hvui_pad_binds_remember(&spec, path, guid, display_name, deadzone);                                   \
    }                                                                                                                \
    int prefix##_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone) { \
        return hvui_pad_binds_save_profile(&spec, path, guid, name, name_custom, deadzone);                          \
    }                                                                                                                \
    int prefix##_rename(const char* path, const char* guid, const char* name) {                                      \
        return hvui_pad_binds_rename(&spec, path, guid, name);                                                       \
    }                                                                                                                \
    int prefix##_delete(const char* path, const char* guid) { return hvui_pad_binds_delete(&spec, path, guid); }     \
    int prefix##_known_count(const char* path) { return hvui_pad_binds_known_count(&spec, path); }                   \
    int prefix##_known_at(const char* path, int index, char* guid_out, size_t guid_size, char* name_out,             \
                          size_t name_size) {                                                                        \
        return hvui_pad_binds_known_at(&spec, path, index, guid_out, guid_size, name_out, name_size);                \
    }                                                                                                                \
    void prefix##_name(const char* path, const char* guid, char* out, size_t out_size) {                             \
        hvui_pad_binds_name(&spec, path, guid, out, out_size);                                                       \
    }                                                                                                                \
    int prefix##_name_is_custom(const char* path, const char* guid) {                                                \
        return hvui_pad_binds_name_is_custom(&spec, path, guid);                                                     \
    }                                                                                                                \
    int prefix##_deadzone(const char* path, const char* guid) { return hvui_pad_binds_deadzone(&spec, path, guid); }
// Each line creates one system's full set of functions, bound to its spec and so to its own store.
// The N64 set calls its label function "source".
HVUI_PAD_BINDS_ADAPTER(hvui_psx_pad_binds, label, kPsxPadSpec)
HVUI_PAD_BINDS_ADAPTER(hvui_snes_pad_binds, label, kSnesPadSpec)
HVUI_PAD_BINDS_ADAPTER(hvui_n64_pad_binds, source, kN64PadSpec)
#undef HVUI_PAD_BINDS_ADAPTER

const char* hvui_snes_pad_binds_legacy_token(const char* text) {
    static const char* const kTable[][2] = {
        {"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
        {"a", "a"}, {"b", "b"}, {"x", "x"}, {"y", "y"}, {"back", "back"}, {"start", "start"}, {"guide", "guide"},
        {"l1", "leftshoulder"}, {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"},
        {"l2", "lefttrigger"}, {"r2", "righttrigger"}, {"l3", "leftstick"}, {"r3", "rightstick"},
    };
    if (!text || !*text || std::strlen(text) > 23) return nullptr;
    for (const auto& row : kTable)
        if (binds_iequal(text, row[0])) return row[1];
    return nullptr;
}

int hvui_snes_pad_binds_index_from_ui(int row) {
    // Rows 0 to 3 are the directions in the same order as kSnesKeys, rows 4 to 9 are a, b, x, y, l
    // and r, and the last two are start and select. Row 4 gives 6, which is "a"; row 10 gives 5,
    // which is "start".
    static const int kIndex[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    return row >= 0 && row < 12 ? kIndex[row] : -1;
}

// Places the pad file in the folder of the keyboard file, under a fixed name, so the two are found
// together but never share a file unless the keyboard file is itself "input.ini".
void hvui_n64_pad_binds_path(const char* keyboard_file, char* out, size_t out_size) {
    hvui_pad_binds_sibling_path(keyboard_file, "input.ini", out, out_size);
}
