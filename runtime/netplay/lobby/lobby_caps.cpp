// lobby_caps.cpp — match capabilities, their JSON forms, and the player's offers (see lobby_caps.h).
//
// The room's copy, the BIOS and memory-card offers and the need-mods list live in the lobby
// client's record; the mod offer is this module's own.
//
// Sections: defaults; text fields and character sets; writers; readers; public entry points.
#include "runtime/netplay/lobby/lobby_caps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/netplay/lobby/lobby_state.h"
#include "runtime/netplay/netplay_bios.h"

using ordered_json = LobbyJson;

namespace {

// ---- Defaults ----

PsxLobbyModOffer s_mod_offer;

// The record a reader starts from, and the room's copy after a reset (a reset keeps bios_hle 0).
void preset_defaults(PsxLobbyMatchCaps* caps) {
    *caps = PsxLobbyMatchCaps{};
    // These values appear again as the fallbacks in parse_match_caps_json, so a change to one
    // needs the same change there. Everything not set here, valid included, stays zero.
    caps->aspect_num = 4;
    caps->aspect_den = 3;
    caps->input_delay = 6;
    caps->input_prediction = 10;
    caps->guest_memcard = 1;
}

// ---- Text fields and character sets ----

constexpr size_t kMaxPackageObject = 736;  // characters of one package object, exclusive
// Inclusive limit on the compact text of a received object. It is one less than kCapsJsonBytes,
// which also counts the terminator.
constexpr size_t kMaxCapsObject = 9614;
constexpr size_t kModsPartBytes = 8975;
constexpr size_t kNameEscapedBytes = 136;
constexpr size_t kCapsJsonBytes = 9615;
// Counts the terminator, so an array may have 8846 characters. Twelve objects of 735 characters,
// eleven commas and two brackets make 8833, which still fits.
constexpr size_t kModArrayBytes = 8847;

// Looks for a terminator inside the array bounds only. Text functions and %s must not run on a
// field that fails this, since they would read past its end.
template <size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// Cuts the text to N - 1 bytes and terminates it even when it is empty. Bytes after the terminator
// keep their old content.
template <size_t N>
void copy_field(char (&field)[N], std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The set holds no quote, backslash or control character, which is why mod_pkg_array can write ids
// and versions into JSON without escaping them. Widening it would break that.
bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '_';
}
bool feats_char(char c) { return id_char(c) || c == '+' || c == ',' || c == '=' || c == '~'; }
bool hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Empty text passes, so a caller that needs content has to test the first character itself.
template <typename Pred>
bool all_of_text(const char* text, Pred pred) {
    for (; *text; ++text)
        if (!pred(*text)) return false;
    return true;
}

bool package_valid(const PsxLobbyModPkg& p) {
    // Termination comes first because the character checks below walk each field up to its
    // terminator. The name gets no character check, as it is escaped when written.
    if (!terminated(p.id) || !terminated(p.ver) || !terminated(p.name) || !terminated(p.feats)) return false;
    // Only the id must have content; an empty version or feature list is accepted.
    return p.id[0] != '\0' && all_of_text(p.id, id_char) && all_of_text(p.ver, id_char) &&
           all_of_text(p.feats, feats_char);
}

// ---- Writers ----

const char* boolean(int32_t v) { return v ? "true" : "false"; }

// Writes the whole text or leaves an empty string, never a cut one. The terminator counts: 15
// characters need a size of 16. With size 0 the buffer is not touched.
bool put(char* buf, size_t size, const std::string& text) {
    if (text.size() + 1 > size) {
        if (size) buf[0] = '\0';
        return false;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

// The ok flag tells failure from success, and one bad package fails the whole list. A count of 0
// succeeds with "[]", and pkgs may then be null.
std::string mod_pkg_array(const PsxLobbyModPkg* pkgs, int count, bool* ok) {
    *ok = false;
    if (count < 0 || count > PSX_LOBBY_MAX_MODS || (count > 0 && !pkgs)) return {};
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        const PsxLobbyModPkg& p = pkgs[i];
        if (!package_valid(p)) return {};
        char name[kNameEscapedBytes];
        json_escape(p.name, name, sizeof name);
        char entry[1024];
        const int n = std::snprintf(entry, sizeof entry,
                                    "%s{\"id\":\"%s\",\"ver\":\"%s\",\"name\":\"%s\",\"feats\":\"%s\",\"builtin\":%s,"
                                    "\"size\":%u}",
                                    i ? "," : "", p.id, p.ver, name, p.feats,
                                    boolean(p.builtin), p.size);
        // snprintf returns the length the full text would have had, so a result of sizeof entry or
        // more means the entry was cut.
        if (n < 0 || static_cast<size_t>(n) >= sizeof entry) return {};
        out.append(entry, static_cast<size_t>(n));
    }
    out += ']';
    *ok = true;
    return out;
}

// ---- Readers ----

// An integer member: `fallback` when absent, 0 when not a number, else its value.
int read_int(const ordered_json& object, const char* key, int fallback) {
    const ordered_json* v = json_find(object, key);
    if (!v) return fallback;
    if (v->is_number_integer()) {
        const long long n = v->get<long long>();
        // Clamping before the cast keeps large values in range: 5000000000 becomes 2147483647.
        return static_cast<int>(std::clamp<long long>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // The comparison fails only for NaN, which clamp would let through to a cast with no
        // defined result.
        if (!(d == d)) return 0;
        // The cast drops the fraction, so 6.9 reads as 6.
        return static_cast<int>(std::clamp<double>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    return 0;
}

// Booleans: only a literal true sets one that defaults off, only a literal false clears one that
// defaults on.
int32_t read_flag(const ordered_json& object, const char* key, bool default_on) {
    const ordered_json* v = json_find(object, key);
    if (!v || !v->is_boolean()) return default_on ? 1 : 0;
    return v->get<bool>() ? 1 : 0;
}

// A string member cut to `max` bytes; empty when absent or not a string.
std::string read_text(const ordered_json& object, const char* key, size_t max) {
    const ordered_json* v = json_find(object, key);
    if (!v || !v->is_string()) return {};
    const std::string& s = v->get_ref<const std::string&>();
    return s.substr(0, std::min(s.size(), max));
}

bool has_control(const std::string& s) {
    // The cast to unsigned matters where char is signed: the bytes of non-ASCII UTF-8 text would
    // be negative and count as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// One package object: 1, or 0 when a field is not a string, too long or holds a control
// character, the size is not a 32-bit count, or the id, version or features use other characters.
int parse_one_mod_pkg(const ordered_json& object, PsxLobbyModPkg* pkg) {
    // The limit applies to the re-serialized compact text, so whitespace in the received message
    // does not count towards it.
    if (!object.is_object() || object.dump().size() >= kMaxPackageObject) return 0;
    // Fields are gathered in a zeroed local, so absent ones read as empty or 0 and the caller's
    // record changes only on success.
    PsxLobbyModPkg p{};
    const struct {
        const char* key;
        char* field;
        // Longest accepted text without its terminator; the field behind it must hold at least max
        // + 1 bytes. Longer text is refused, not cut.
        size_t max;
    } texts[] = {{"id", p.id, 95}, {"ver", p.ver, 31}, {"name", p.name, 63}, {"feats", p.feats, 383}};
    for (const auto& t : texts) {
        const ordered_json* v = json_find(object, t.key);
        if (!v) continue;
        if (!v->is_string()) return 0;
        const std::string& s = v->get_ref<const std::string&>();
        if (s.size() > t.max || has_control(s) || s.find('\0') != std::string::npos) return 0;
        std::memcpy(t.field, s.data(), s.size());
        t.field[s.size()] = '\0';
    }
    p.builtin = read_flag(object, "builtin", false);
    if (const ordered_json* size = json_find(object, "size")) {
        // A negative number or one with a fraction is not unsigned and fails the package.
        // 4294967295 is the largest size taken; an absent size stays 0.
        if (!size->is_number_unsigned() || size->get<uint64_t>() > 0xFFFFFFFFull) return 0;
        p.size = static_cast<uint32_t>(size->get<uint64_t>());
    }
    // Runs on the copied fields and also catches a missing id, which the loop above skips over.
    if (!package_valid(p)) return 0;
    *pkg = p;
    return 1;
}

void keep_if(char* field, bool keep) {
    if (!keep) field[0] = '\0';
}

}  // namespace

// ---- JSON forms for the lobby client ----

int append_mod_pkg_array(char* buf, size_t size, const PsxLobbyModPkg* pkgs, int count) {
    // The array is written from the start of buf and replaces what was there, despite the
    // function's name.
    if (!buf || size == 0) return 0;
    bool ok = false;
    const std::string array = mod_pkg_array(pkgs, count, &ok);
    // A larger buffer does not permit a longer array; the module's own limit holds as well.
    if (!ok || array.size() + 1 > std::min(size, kModArrayBytes)) {
        buf[0] = '\0';
        return 0;
    }
    return put(buf, size, array) ? 1 : 0;
}

// The result starts with a comma, so it can only be placed after another member of an open object.
// Like the array writer, it writes from the start of buf.
int append_match_caps_json(char* buf, size_t size, const PsxLobbyMatchCaps* caps) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    if (size <= 7 || !caps || !caps->valid || !terminated(caps->language) || !terminated(caps->session_bios) ||
        !terminated(caps->mod_plan_fp))
        return 0;

    // Other characters are skipped, not treated as an error, and at most 15 are kept: "pt BR"
    // becomes "ptBR". If nothing remains, "en" is written.
    std::string language;
    for (const char* c = caps->language; *c && language.size() < 15; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_')
            language += *c;
    if (language.empty()) language = "en";

    if (caps->mod_count < 0 || caps->mod_count > PSX_LOBBY_MAX_MODS) return 0;
    char mods[kModArrayBytes];
    if (!append_mod_pkg_array(mods, sizeof mods, caps->mods, caps->mod_count)) return 0;

    const bool retail = std::strcmp(caps->session_bios, "scph1001") == 0;
    char crc[16] = "";
    // The checksum goes out only with scph1001; for other values the member is an empty string.
    if (retail) netplay_bios_format_crc(caps->session_bios_crc, crc, sizeof crc);
    // A BIOS name other than the two known ones is written as empty, matching what
    // parse_match_caps_json accepts.
    const char* bios = retail || std::strcmp(caps->session_bios, "vesbios") == 0 ? caps->session_bios : "";

    std::string mods_part;
    // The first-character test is needed because all_of_text accepts empty text.
    const bool fingerprint_ok = caps->mod_plan_fp[0] && all_of_text(caps->mod_plan_fp, hex_char);
    // Either a fingerprint or a mod is enough to write both members. With neither, both are left
    // out, and the reader takes an absent list as no mods.
    if (fingerprint_ok || caps->mod_count > 0) {
        mods_part = std::string(",\"mod_plan_fp\":\"") + (fingerprint_ok ? caps->mod_plan_fp : "") + "\",\"mods\":" + mods;
        if (mods_part.size() + 1 > kModsPartBytes) return 0;
    }
    // The record's own relay_via_ice is not consulted: the process's choice decides.
    const char* relay = !caps->relay_host                                      ? ""
                        : g_relay_via_ice_pref && lobby_host_ice_available() ? "\"relay\":\"host\",\"relay_via\":\"ice\","
                                                                               : "\"relay\":\"host\",";

    char head[1024];
    const int n = std::snprintf(
        head, sizeof head,
        ",\"match_caps\":{\"v\":1,\"aspect_num\":%d,\"aspect_den\":%d,\"turbo_loads\":%s,\"bios_hle\":%s,"
        "\"fast_boot\":%s,\"auto_skip_fmv\":%s,\"input_delay\":%d,\"input_prediction\":%d,%s\"force_input_relay\":%s,"
        "\"force_turn\":%s,\"rollback\":%s,\"multitap_analog\":%s,\"guest_memcard\":%s,\"guest_memcard_active\":%s,"
        "\"language\":\"%s\",\"session_bios\":\"%s\",\"session_bios_crc\":\"%s\"",
        caps->aspect_num, caps->aspect_den, boolean(caps->turbo_loads), boolean(caps->bios_hle),
        boolean(caps->fast_boot), boolean(caps->auto_skip_fmv), caps->input_delay, caps->input_prediction, relay,
        boolean(caps->force_input_relay), boolean(caps->force_turn), boolean(caps->rollback),
        boolean(caps->multitap_analog), boolean(caps->guest_memcard), boolean(caps->guest_memcard_active),
        language.c_str(), bios, crc);
    if (n < 0 || static_cast<size_t>(n) >= sizeof head) return 0;
    // The head leaves the object open so that the mod members can follow; the brace added here
    // closes match_caps only, not the message around it.
    const std::string fragment = std::string(head, static_cast<size_t>(n)) + mods_part + "}";
    return put(buf, size, fragment) ? static_cast<int>(fragment.size()) : 0;
}

// An absent list gives 0 and a malformed one -1, and callers rely on the difference. After -1, out
// may already hold the elements read before the bad one.
int parse_mod_pkg_array(const ordered_json* array, PsxLobbyModPkg out[PSX_LOBBY_MAX_MODS]) {
    if (!array) return 0;
    // Checking the size before the loop keeps out[count] within the array.
    if (!array->is_array() || array->size() > PSX_LOBBY_MAX_MODS) return -1;
    int count = 0;
    for (const ordered_json& element : *array) {
        if (!parse_one_mod_pkg(element, &out[count])) return -1;
        ++count;
    }
    return count;
}

void parse_match_caps_json(const ordered_json& object, PsxLobbyMatchCaps* caps) {
    // Valid is 0 from here until the last line, so an early return leaves a record that callers
    // can recognize as unusable.
    preset_defaults(caps);
    caps->aspect_num = read_int(object, "aspect_num", 4);
    caps->aspect_den = read_int(object, "aspect_den", 3);
    // A member that is not a number reads as 0, not as the fallback, and is then clamped. A text
    // value thus gives delay 0 and prediction 2, while absent members give 6 and 10.
    caps->input_delay = std::clamp(read_int(object, "input_delay", 6), 0, 20);
    caps->input_prediction = std::clamp(read_int(object, "input_prediction", 10), 2, 16);
    caps->turbo_loads = read_flag(object, "turbo_loads", false);
    caps->fast_boot = read_flag(object, "fast_boot", false);
    caps->auto_skip_fmv = read_flag(object, "auto_skip_fmv", false);
    caps->force_input_relay = read_flag(object, "force_input_relay", false);
    caps->force_turn = read_flag(object, "force_turn", false);
    caps->rollback = read_flag(object, "rollback", false);
    caps->multitap_analog = read_flag(object, "multitap_analog", false);
    caps->guest_memcard_active = read_flag(object, "guest_memcard_active", false);
    // Absent means on here, although preset_defaults leaves this flag at 0.
    caps->bios_hle = read_flag(object, "bios_hle", true);
    caps->guest_memcard = read_flag(object, "guest_memcard", true);
    caps->relay_host = read_text(object, "relay", 11) == "host";
    caps->relay_via_ice = read_text(object, "relay_via", 11) == "ice";

    copy_field(caps->language, read_text(object, "language", 15));
    copy_field(caps->session_bios, read_text(object, "session_bios", 15));
    copy_field(caps->mod_plan_fp, read_text(object, "mod_plan_fp", 71));
    // One character outside the hex set clears the whole fingerprint. The length is not checked
    // here but in psx_lobby_decode_match_caps.
    keep_if(caps->mod_plan_fp, all_of_text(caps->mod_plan_fp, hex_char));
    const bool retail = std::strcmp(caps->session_bios, "scph1001") == 0;
    keep_if(caps->session_bios, retail || std::strcmp(caps->session_bios, "vesbios") == 0);

    // Read into a local array so that a malformed list leaves no packages in the record.
    PsxLobbyModPkg mods[PSX_LOBBY_MAX_MODS];
    const int count = parse_mod_pkg_array(json_find(object, "mods"), mods);
    if (count < 0) {
        caps->mod_count = 0;
        return;  // not valid: the room advertises no partial list
    }
    caps->mod_count = count;
    std::copy(mods, mods + count, caps->mods);
    // The checksum text is ignored unless the BIOS is scph1001.
    caps->session_bios_crc = retail ? netplay_bios_parse_crc(read_text(object, "session_bios_crc", 15).c_str()) : 0;
    caps->valid = 1;
}

void parse_match_caps_object(const char* text, PsxLobbyMatchCaps* caps) {
    // Parsing with exceptions off gives a discarded value for bad text. Null is parsed as empty
    // text, which also fails, so both end in the defaults.
    const ordered_json object = ordered_json::parse(text ? text : "", nullptr, false);
    if (!object.is_object()) {
        preset_defaults(caps);
        return;
    }
    parse_match_caps_json(object, caps);
}

// The count was cleared by the error handler; a malformed list leaves it 0.
void lobby_read_need_mods(const ordered_json& message) {
    PsxLobbyModPkg need[PSX_LOBBY_MAX_MODS];
    const int count = parse_mod_pkg_array(json_find(message, "need_mods"), need);
    if (count <= 0) return;
    std::copy(need, need + count, g_lc.need_mods);
    g_lc.need_mods_count = count;
}

// A return of 0 with out empty means there is no offer to send; -1 means there is one that could
// not be written. The text starts with a comma, to follow another member.
int lobby_mod_offer_json(char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (!s_mod_offer.enabled) return 0;
    if (s_mod_offer.count < 0) return -1;
    if (s_mod_offer.count == 0) return 0;
    char pkgs[kModArrayBytes];
    if (!append_mod_pkg_array(pkgs, sizeof pkgs, s_mod_offer.pkgs, s_mod_offer.count)) return -1;
    return put(out, size, std::string(",\"mod_offer\":{\"pkgs\":") + pkgs + "}") ? 0 : -1;
}

// ---- Public entry points ----

const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &g_lc.caps; }

// Changes only the local copy and sends nothing. The valid flag is copied along with the rest.
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps) {
    if (caps) g_lc.caps = *caps;
    else preset_defaults(&g_lc.caps);
}

int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps) {
    if (!psx_lobby_connected() || g_lc.socket < 0 || !g_lc.in_room || !g_lc.is_host || !caps || !caps->valid) return -1;
    // Static storage keeps these large buffers off the stack, but makes the function unfit for
    // re-entry or a second thread.
    static char fragment[kCapsJsonBytes];
    if (append_match_caps_json(fragment, sizeof fragment, caps) <= 0) return -1;
    static char message[LOBBY_MAX_MESSAGE + 1];
    const int n = std::snprintf(message, sizeof message, "{\"op\":\"set_match_caps\"%s}", fragment);
    if (n < 0 || static_cast<size_t>(n) >= sizeof message) return -1;
    // The room copy is replaced only after the message is queued, so a refused send leaves the old
    // capabilities in place.
    if (!queue_send(message)) return -1;
    g_lc.caps = *caps;
    if (g_lc.open) flush_pending();
    return 0;
}

int psx_lobby_encode_match_caps(char* buf, size_t size, const PsxLobbyMatchCaps* caps) {
    if (!buf || size <= 15) {
        if (buf && size) buf[0] = '\0';
        return 0;
    }
    char fragment[kCapsJsonBytes];
    // Seven bytes are held back for the six opening characters and the closing brace. With size
    // 100 the fragment gets 93: 92 characters and a terminator, making 99 characters and a
    // terminator in all.
    if (append_match_caps_json(fragment, std::min(size - 7, sizeof fragment), caps) <= 0) {
        buf[0] = '\0';
        return 0;
    }
    return put(buf, size, std::string("{\"v\":1") + fragment + "}") ? 1 : 0;
}

int psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out) {
    if (!text || !out) return 0;
    const ordered_json document = ordered_json::parse(text, nullptr, false);
    if (document.is_discarded()) return 0;
    const ordered_json* object = json_find(document, "match_caps");
    if (!object || !object->is_object() || object->dump().size() > kMaxCapsObject) return 0;
    // Parsed into a local record so that each refusal below leaves out as it was.
    PsxLobbyMatchCaps caps;
    parse_match_caps_json(*object, &caps);
    if (!caps.valid) return 0;
    // The reader has already reduced the fingerprint to hex digits or nothing, so only the length
    // is left to test. A 40-digit one is refused with mods but accepted without them.
    if (caps.mod_count > 0 && std::strlen(caps.mod_plan_fp) != 64) return 0;
    *out = caps;
    return 1;
}

void psx_lobby_set_mod_offer(const PsxLobbyModOffer* offer) {
    s_mod_offer = offer ? *offer : PsxLobbyModOffer{};
    // The count serves as a loop bound over pkgs, so it is forced into range on entry: -3 becomes
    // 0 and 40 becomes 12.
    s_mod_offer.count = std::clamp(s_mod_offer.count, 0, static_cast<int32_t>(PSX_LOBBY_MAX_MODS));
}
const PsxLobbyModOffer* psx_lobby_mod_offer(void) { return &s_mod_offer; }

void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer) {
    g_lc.bios_offer = offer ? *offer : PsxLobbyBiosOffer{};
    PsxLobbyBiosOffer& o = g_lc.bios_offer;
    // Applies only when the offer is made; otherwise both flags may stay 0.
    if (o.offered && !o.can_vesbios && !o.can_scph1001) o.can_vesbios = 1;
}
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void) { return &g_lc.bios_offer; }

void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer) {
    g_lc.memcard_offer = offer ? *offer : PsxLobbyMemcardOffer{};
}
const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void) { return &g_lc.memcard_offer; }

int psx_lobby_need_mods_count(void) { return g_lc.need_mods_count; }
int psx_lobby_need_mods_get(int index, PsxLobbyModPkg* out) {
    if (!out || index < 0 || index >= g_lc.need_mods_count) return 0;
    *out = g_lc.need_mods[index];
    return 1;
}

int psx_lobby_need_mods_can_transfer(void) { return 0; }
int psx_lobby_mod_xfer_start(void) { return -1; }
void psx_lobby_mod_xfer_cancel(void) {}
int psx_lobby_mod_xfer_progress(void) { return -1; }
// Reports no failure and empties buf, so a caller that shows the text without checking the result
// shows nothing.
int psx_lobby_mod_xfer_failed(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

