// game.toml loader (see config_loader.h).
//
// Index:
//   1. helpers
//   2. [game]: identity, executable and its header fallback, discs, fingerprints
//   3. [netplay]
//   4. [recompiler] (three stretches) and the small [video], [data_shards], [load_accel] reads
//   5. load_game_config: the order of the blocks
#include "runtime/config/config_loader.h"

#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "runtime/config/config_values.h"
#include "runtime/config/project_paths.h"
#include "runtime/config/ps1_exe.h"
#include "runtime/config/toml_lookup.h"
#include "runtime/config/host_paths.h"

namespace VessikV4 {
namespace {

using namespace toml_lookup;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// 1. Helpers

[[noreturn]] void fail(std::string text) { throw std::runtime_error(std::move(text)); }

// Used only for comparing addresses, since the stored values keep the segment they were written
// with. 0x80012340 and 0xA0012340 both become 0x00012340 and so count as one place.
constexpr uint32_t k_physical_mask = 0x1FFFFFFFu;       // a guest address with its segment bits cleared
// Tests two rules at once: bits 0 and 1 catch a misaligned address, bits 23 to 28 catch one past 8
// MiB. 0x80045678 gives 0 and passes, 0x80045679 fails on bit 0, and 0x80845678 fails on bit 23.
// The top three bits are not looked at, so a caller that cares about the segment has to test it
// separately.
constexpr uint32_t k_aligned_main_ram_mask = 0x1F800003u; // clear for a word inside the 8 MiB window
// Last resort for stack_base, taken when neither the key nor a usable header value exists.
constexpr uint32_t k_default_stack_base = 0x801FFFF0u;

// What every reader needs to word its errors and resolve its paths.
struct LoadContext {
    std::string file;     // config_path as text, for "{}: ..." messages
    fs::path project_root;

    // Needs project_root, which load_game_config fills in only after it has found the file. The
    // member is empty until then, so no path may be resolved earlier.
    fs::path resolve(const std::string& text) const { return host_resolve(project_root, psx_path::from_utf8(text)); }
};

// Plain character ranges keep the locale out of it, and a negative char from non-ASCII text simply
// fails instead of being passed to a ctype function.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks the form only: "guard_1" passes, while an empty text, "1guard" and "a-b" fail.
bool is_c_identifier(const std::string& s) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (s.empty() || !alpha(s[0])) return false;
    for (char c : s) {
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// 2. [game]

uint32_t round_up_page(uint32_t v) { return static_cast<uint32_t>((uint64_t{v} + 0xFFF) & ~uint64_t{0xFFF}); }

// The executable's memory layout: each key given wins; the others come from the PS-X EXE header,
// which is opened only when at least one of the four keys is missing.
void read_program_layout(const toml::value& game, GameConfig& cfg) {
    // With all four keys present the executable is not opened here, so the layout can be read even
    // when that file is absent. Otherwise cfg.exe_path must already be resolved, which is why
    // read_game sets it before calling this function.
    const bool all_given =
        has(game, "load_address") && has(game, "entry_pc") && has(game, "text_size") && has(game, "stack_base");
    std::optional<Vessik::PS1Executable> exe;
    if (!all_given) {
        std::string ignored; // an unreadable executable just gives no defaults
        exe = Vessik::PS1ExeParser::parse_file(cfg.exe_path, ignored);
    }
    // Points into exe, so exe has to stay alive to the end of the function. Null stands for both
    // cases without header values: the file was not opened, or it could not be parsed.
    const Vessik::PS1ExeHeader* header = exe ? &exe->header : nullptr;

    // There is no sensible default for where the program is loaded, so a missing key without a
    // header stops the load. The same holds for text_size below.
    if (!read_hex(game, "load_address", "game.load_address", cfg.load_address)) {
        if (!header) fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
        cfg.load_address = header->load_address();
    }
    // Without a header the entry point falls back to the load address, so load_address must be
    // settled first.
    if (!read_hex(game, "entry_pc", "game.entry_pc", cfg.entry_pc)) {
        cfg.entry_pc = header ? header->initial_pc() : cfg.load_address;
    }
    if (!read_hex(game, "text_size", "game.text_size", cfg.text_size)) {
        if (!header) fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
        // Only the header's size is rounded, up to the next multiple of 0x1000: 0x5A800 becomes
        // 0x5B000, and 0x5B000 stays as it is. A text_size given in game.toml is kept exactly as
        // written.
        cfg.text_size = round_up_page(header->text_size());
    }
    // A header whose initial stack pointer is 0 is treated like no header at all and gives the
    // default.
    if (!read_hex(game, "stack_base", "game.stack_base", cfg.stack_base)) {
        // The initial stack pointer at 0x38, not the stack address at 0x30.
        cfg.stack_base = (header && header->initial_sp() != 0) ? header->initial_sp() : k_default_stack_base;
    }
}

// required_disc_sha256 / required_disc_fps: when present, not empty, 64 hex digits per entry,
// stored lower-cased. The texts say "game." whichever table the keys came from.
std::vector<std::string> read_fingerprints(const toml::value& game, const std::string& key) {
    std::vector<std::string> out;
    if (!has(game, key)) return out;
    const auto entries = need<std::vector<std::string>>(game, key);
    // Because a list that is present but empty is refused, an empty result can only mean that the
    // key was absent.
    if (entries.empty()) fail("game." + key + " must not be empty");
    for (const std::string& e : entries) {
        // The length test comes first and its result is carried through the digit loop, so one
        // flag covers both rules and a single bad entry rejects the whole list.
        bool ok = e.size() == 64;
        for (char c : e) ok = ok && is_hex_digit(c);
        if (!ok) fail("game." + key + " requires 64 hexadecimal characters per hash");
        out.push_back(ascii_lower(e));
    }
    return out;
}

// The order matters twice: the executable path is needed by read_program_layout, and the disc list
// must be complete before program_discs is checked against its length.
void read_game(const toml::value& game, const LoadContext& ctx, GameConfig& cfg) {
    cfg.name = need<std::string>(game, "name");
    read(game, "id", cfg.id);
    read(game, "region", cfg.region);
    // Going through uint32_t keeps the low 32 bits, so 0xFFFFFFFF and -1 both end up as -1.
    if (has(game, "players")) cfg.players = static_cast<int32_t>(static_cast<uint32_t>(need_int(game, "players")));

    std::string exe_text;
    // 'exe' wins when both keys are present, because 'rom' is looked at only if 'exe' is missing.
    // load_game_config applies the same preference when it fetches this text again, and the two
    // must stay in step.
    if (!read(game, "exe", exe_text) && !read(game, "rom", exe_text)) {
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", ctx.file));
    }
    cfg.exe_path = ctx.resolve(exe_text);
    read_program_layout(game, cfg);

    // A 'discs' key hides 'disc' entirely, even when its list is empty. Having neither key is
    // accepted and leaves the list empty.
    if (has(game, "discs")) {
        for (const std::string& d : need<std::vector<std::string>>(game, "discs")) cfg.discs.push_back(ctx.resolve(d));
    } else if (has(game, "disc")) {
        cfg.discs.push_back(ctx.resolve(need<std::string>(game, "disc")));
    }
    read(game, "disc_serials", cfg.disc_serials);

    if (has(game, "program_discs")) {
        const auto positions = need<std::vector<toml::integer>>(game, "program_discs");
        // Positions are compared as 64-bit values, before any narrowing. With no discs the count
        // is 0, so every position is out of range.
        const int64_t count = static_cast<int64_t>(cfg.discs.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            const int64_t p = positions[i];
            bool bad = p < 1 || p > count;
            // Looks only at earlier entries, and is skipped when the range test has already
            // failed. With two discs, [2, 1] passes, [2, 2] fails at the second entry and [3]
            // fails at once.
            for (size_t j = 0; j < i && !bad; ++j) bad = positions[j] == p;
            if (bad) {
                fail(fmt::format("[game] program_discs must list distinct 1-based positions in [game] discs; got {} "
                                 "with {} disc(s)",
                                 p, count));
            }
            // The narrowing loses nothing, since p is now known to lie between 1 and the number of
            // discs. The value stays 1-based, so subtract one before indexing discs.
            cfg.program_discs.push_back(static_cast<int32_t>(p));
        }
    }

    // The flag tells a checksum that really is 0 from a key that was not given.
    cfg.has_disc_crc = read_hex(game, "disc_crc", "game.disc_crc", cfg.disc_crc);
    if (read(game, "disc_sha1", cfg.disc_sha1)) cfg.disc_sha1 = ascii_lower(cfg.disc_sha1);
    cfg.required_disc_sha256 = read_fingerprints(game, "required_disc_sha256");
    cfg.required_disc_fps = read_fingerprints(game, "required_disc_fps");
}

// ---------------------------------------------------------------------------------------------
// 3. [netplay]

bool read_lower(const toml::value& t, const std::string& key, std::string& out) {
    // The result tells whether the key was present, which lets a caller treat an absent key
    // differently from an empty text.
    if (!read(t, key, out)) return false;
    out = ascii_lower(out);
    return true;
}

// local_viewport is read before the aspect, renderer and state keys because each of them requires
// it, and the renderer before the width sites are checked because they require "projection".
void read_netplay(const toml::value& np, GameConfig& cfg) {
    read(np, "content_negotiation", cfg.content_negotiation);
    read(np, "require_cue", cfg.netplay_require_cue);
    if (has(np, "required_tracks")) cfg.netplay_required_tracks = static_cast<int32_t>(need_int(np, "required_tracks"));
    if (has(np, "required_leadout_lba")) {
        cfg.netplay_required_leadout_lba =
            static_cast<int32_t>(static_cast<uint32_t>(need_int(np, "required_leadout_lba")));
        // Zero is a possible sector number, so a separate flag records that the requirement
        // exists.
        cfg.netplay_has_required_leadout_lba = true;
    }
    read_lower(np, "required_disc_fp", cfg.netplay_required_disc_fp);
    if (read(np, "required_disc_fps", cfg.netplay_required_disc_fps)) {
        for (std::string& fp : cfg.netplay_required_disc_fps) fp = ascii_lower(fp);
    }

    read_lower(np, "local_viewport", cfg.local_viewport);
    // An empty text passes and means the same as no key: the feature is off. Comparisons here are
    // made after lower-casing, so "Vertical_Split" is accepted too.
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split") {
        fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));
    }
    read_lower(np, "local_viewport_aspect", cfg.local_viewport_aspect);
    if (const std::string& a = cfg.local_viewport_aspect; !a.empty()) {
        if (a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive") {
            fail(fmt::format(
                "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'", a));
        }
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
    }
    cfg.local_viewport_width_sites =
        read_hex_list(np, "local_viewport_width_sites", "netplay.local_viewport_width_sites");
    // Unlike the viewport and the aspect, a renderer key that is present must name one of the two
    // choices, so an empty text is refused here.
    if (read_lower(np, "local_viewport_renderer", cfg.local_viewport_renderer)) {
        const std::string& r = cfg.local_viewport_renderer;
        if (r != "native_wide" && r != "projection") {
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'", r));
        }
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }

    const std::vector<uint32_t>& sites = cfg.local_viewport_width_sites;
    if (!sites.empty()) {
        // The projection renderer has already been refused without a local_viewport, so this one
        // test also guarantees that width sites come with a viewport.
        if (cfg.local_viewport_renderer != "projection") {
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        }
        if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        for (size_t i = 0; i < sites.size(); ++i) {
            if ((sites[i] & k_aligned_main_ram_mask) != 0) {
                fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            }
            for (size_t j = 0; j < i; ++j) {
                // Compares physical addresses, so one instruction cannot be listed twice through
                // different segments. The pairwise search is cheap because the list holds at most
                // 16 entries.
                if ((sites[j] & k_physical_mask) == (sites[i] & k_physical_mask)) {
                    fail("[netplay] duplicate local_viewport_width_sites address");
                }
            }
        }
    }

    const bool has_addr = has(np, "local_viewport_state_addr");
    const bool has_values = has(np, "local_viewport_state_values");
    // The address and its values are useful only as a pair. As an empty value list is refused
    // below, a non-empty local_viewport_state_values shows that the pair was given, whereas the
    // address alone could be 0 either way.
    if (has_addr != has_values) {
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    }
    if (has_addr) {
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        cfg.local_viewport_state_addr =
            need_hex(np, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
        cfg.local_viewport_state_values =
            read_hex_list(np, "local_viewport_state_values", "netplay.local_viewport_state_values");
        if (cfg.local_viewport_state_values.empty()) fail("[netplay] local_viewport_state_values must not be empty");
    }
}

// ---------------------------------------------------------------------------------------------
// 4. [recompiler], [video] offer_vulkan, [data_shards], [load_accel]

void read_patches(const toml::value& rec, const LoadContext& ctx, GameConfig& cfg) {
    if (!has(rec, "patch")) return;
    // Each entry is checked on its own and then against those already accepted, so cfg.patches
    // holds distinct ids and distinct physical addresses at every step.
    for (const toml::value& entry : need<toml::array>(rec, "patch")) {
        RecompilerPatch p;
        p.id = need<std::string>(entry, "id");
        p.address = need_hex(entry, "address", "recompiler.patch.address");
        p.expected = need_hex(entry, "expected", "recompiler.patch.expected");
        p.replacement = need_hex(entry, "replacement", "recompiler.patch.replacement");
        read(entry, "note", p.note);
        if (p.id.empty()) fail("recompiler.patch.id must not be empty");
        if (p.address % 4 != 0) {
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", ctx.file, p.id,
                             p.address));
        }
        // Runs before the address comparison, so an entry that repeats both the id and the address
        // is reported by its id.
        for (const RecompilerPatch& earlier : cfg.patches) {
            if (earlier.id == p.id) fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", ctx.file, p.id));
        }
        // Serves the comparison and the message only; the patch keeps its address as written. An
        // entry at 0xA0010000 is refused after one at 0x80010000, as both give 0x00010000.
        const uint32_t physical = p.address & k_physical_mask;
        for (const RecompilerPatch& earlier : cfg.patches) {
            if ((earlier.address & k_physical_mask) == physical) {
                fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases "
                                 "are one site)",
                                 ctx.file, physical));
            }
        }
        cfg.patches.push_back(std::move(p));
    }
}

// Paths, switches, stem and patches.
void read_recompiler_settings(const toml::value& rec, const std::string& exe_text, const LoadContext& ctx,
                              GameConfig& cfg) {
    cfg.seeds_path = ctx.resolve(need<std::string>(rec, "seeds"));
    // Shared by the optional reads below, so its content may be used only after a read that
    // returned true; otherwise it could still hold the previous key's text.
    std::string text;
    if (read(rec, "bios_thunks", text)) cfg.bios_thunks_path = ctx.resolve(text);
    if (read(rec, "bios_config", text)) cfg.bios_config_path = ctx.resolve(text);
    // The default goes through the same resolution as a given value, so "generated" lies under the
    // project root and not under the working directory.
    cfg.out_dir = ctx.resolve(read(rec, "out_dir", text) ? text : std::string("generated"));
    read(rec, "strict", cfg.strict);
    // The value is checked only when the key is present; otherwise the record's default
    // "whole-image" stands. The comparison is case-sensitive.
    if (read(rec, "discovery", cfg.discovery) && cfg.discovery != "whole-image" && cfg.discovery != "reachable") {
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", ctx.file));
    }
    if (!read(rec, "out_stem", cfg.out_stem)) {
        // Uses the file name of the text as written in game.toml, without its folders:
        // "iso/GAME.EXE" hands "GAME.EXE" to derive_out_stem.
        cfg.out_stem = derive_out_stem(psx_path::utf8(psx_path::from_utf8(exe_text).filename()));
    }
    read_patches(rec, ctx, cfg);
}

// Mod sites, hot functions and load-charge batching.
void read_recompiler_lists(const toml::value& rec, GameConfig& cfg) {
    if (has(rec, "mod_instruction_sites")) {
        for (const std::string& text : need<std::vector<std::string>>(rec, "mod_instruction_sites")) {
            const uint32_t site = parse_hex(text, "recompiler.mod_instruction_sites");
            // The upper limit is needed because the mask ignores the three segment bits:
            // 0xC0010000 would pass the mask test alone. 0x80010004 passes both tests, and
            // 0x80800000 fails the mask.
            if (site > 0xBFFFFFFFu || (site & k_aligned_main_ram_mask) != 0) {
                fail("mod instruction site must be aligned main RAM");
            }
            cfg.mod_instruction_sites.push_back(site); // repeats are allowed
        }
    }
    cfg.mod_function_entry_funcs =
        read_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    cfg.hot_funcs = read_hex_list(rec, "hot_funcs", "recompiler.hot_funcs");
    read(rec, "load_charge_batch", cfg.load_charge_batch);
    cfg.load_charge_batch_funcs = read_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // Relies on hot_funcs having been read above. With batching on and no list of its own,
    // batching covers the hot functions; a given list replaces them and is not merged. With
    // batching off, the list is stored just as given.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

// The control frames come first because every scratch frame must refer to one of them.
void read_geometry_frames(const toml::value& rec, GameConfig& cfg) {
    if (has(rec, "geometry_control_frames")) {
        for (const auto& [key, value] : need<toml::table>(rec, "geometry_control_frames")) {
            const uint32_t addr = parse_hex(key, "recompiler.geometry_control_frames");
            const std::string guard = toml::get<std::string>(value);
            // Both rules are applied to each table entry before it is stored, so every key of the
            // map is word-aligned and every value has the form of a C identifier.
            if (addr % 4 != 0 || !is_c_identifier(guard)) {
                fail("geometry_control_frames requires aligned entries and C guard identifiers");
            }
            cfg.geometry_control_frames.emplace(addr, guard); // a second spelling of one address is not stored
        }
    }
    if (has(rec, "geometry_scratch_frames")) {
        for (const toml::value& entry : need<toml::array>(rec, "geometry_scratch_frames")) {
            const uint32_t addr = parse_hex(toml::get<std::string>(entry), "recompiler.geometry_scratch_frames");
            // The match is on the full 32-bit number, without folding segments: a scratch entry
            // 0xA0012340 does not match a control frame at 0x80012340. Without control frames, any
            // scratch entry is refused.
            if (cfg.geometry_control_frames.count(addr) == 0) {
                fail("geometry_scratch_frames requires an exact geometry_control_frames guard");
            }
            cfg.geometry_scratch_frames.insert(addr);
        }
    }
}

// Both tables are optional, and a missing one leaves the record's defaults in place.
void read_offer_and_shards(const toml::value& root, GameConfig& cfg) {
    if (const toml::value* video = child(root, "video")) read(*video, "offer_vulkan", cfg.offer_vulkan);
    if (const toml::value* shards = child(root, "data_shards")) {
        cfg.data_shard_funcs = read_hex_list(*shards, "funcs", "data_shards.funcs");
    }
}

void read_load_accel(const toml::value& root, const LoadContext& ctx, GameConfig& cfg) {
    const toml::value* accel = child(root, "load_accel");
    // Looks up the inner table only if the outer one exists; either one missing ends the function
    // with all its fields at their defaults.
    const toml::value* vq = accel ? child(*accel, "vsync_query") : nullptr;
    if (vq == nullptr) return;
    // Pairs a key with the GameConfig member it fills, so the counting loop and the reading loop
    // below run over the same table and cannot disagree about the keys.
    struct Word {
        const char* key;
        uint32_t GameConfig::*member;
    };
    static constexpr Word words[] = {
        {"func", &GameConfig::vsync_query_func},
        {"counter_addr", &GameConfig::vsync_query_counter_addr},
        {"gpustat_ptr_addr", &GameConfig::vsync_query_gpustat_ptr_addr},
        {"timer1_ptr_addr", &GameConfig::vsync_query_timer1_ptr_addr},
        {"timer1_cache_addr", &GameConfig::vsync_query_timer1_cache_addr},
    };
    // Counts the keys before reading any of them. None means the feature is off, one to four is an
    // error, and five lets the reads go ahead, so the five members are filled together or not at
    // all.
    int given = 0;
    for (const Word& w : words) given += has(*vq, w.key) ? 1 : 0;
    if (given == 0) return; // the site lists mean nothing without the routine
    // The number must match the length of the words table. A further word needs a table entry, a
    // new count here and a mention in the message.
    if (given != 5) {
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                         "timer1_cache_addr must be set together",
                         ctx.file));
    }
    for (const Word& w : words) cfg.*w.member = need_hex(*vq, w.key, fmt::format("load_accel.vsync_query.{}", w.key));
    cfg.vsync_query_event_horizon_sites =
        read_hex_list(*vq, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    cfg.vsync_query_event_horizon_extra_sites =
        read_hex_list(*vq, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    read(*vq, "event_horizon_any", cfg.vsync_query_event_horizon_any);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 5. load_game_config

GameConfig load_game_config(const fs::path& path) {
    GameConfig cfg;
    // Made absolute first, because the messages, the search for the project root and the parser
    // all use this path.
    cfg.config_path = absolute_config_path(path);
    // The root is left empty for now, since only the file text is needed until the file is known
    // to exist.
    LoadContext ctx{psx_path::utf8(cfg.config_path), {}};

    std::error_code ec;
    // The error_code form keeps a failed lookup from throwing a filesystem error, so an
    // unreachable path gives the same message as a missing file.
    if (!fs::exists(cfg.config_path, ec) || ec) fail(fmt::format("game config not found: {}", ctx.file));
    cfg.project_root = find_project_root(cfg.config_path);
    ctx.project_root = cfg.project_root;

    const toml::value root = toml_lookup::parse_file(cfg.config_path);

    // [program] is consulted only when there is no [game]; the two are not merged.
    const toml::value* game = child(root, "game");
    if (game == nullptr) game = child(root, "program");
    if (game == nullptr) fail(fmt::format("{}: missing [game] (or [program]) block", ctx.file));
    read_game(*game, ctx, cfg);

    if (const toml::value* np = child(root, "netplay")) read_netplay(*np, cfg);

    const toml::value* rec = child(root, "recompiler");
    if (rec == nullptr) fail(fmt::format("{}: missing [recompiler] block", ctx.file));
    // Checked ahead of read_recompiler_settings, which would also demand the key, so that this
    // message names the file and the block.
    if (!has(*rec, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", ctx.file));
    // The text is fetched again because cfg.exe_path is already resolved, while the output stem is
    // derived from what was written. One of the two keys is certain to exist here, since read_game
    // throws otherwise.
    const std::string exe_text = has(*game, "exe") ? need<std::string>(*game, "exe") : need<std::string>(*game, "rom");
    read_recompiler_settings(*rec, exe_text, ctx, cfg);

    read_offer_and_shards(root, cfg);
    read_recompiler_lists(*rec, cfg);
    read_load_accel(root, ctx, cfg);
    read_widescreen_block(root, ctx.file, cfg);

    cfg.runtime = parse_runtime_block(root, cfg.project_root);
    cfg.draw_distance_clamps = parse_draw_distance_clamps(root, ctx.file);

    read_geometry_frames(*rec, cfg);

    // The mere presence of the key is refused, even with an empty table. As this comes late, a
    // mistake in an earlier block is reported first.
    if (has(root, "quality")) {
        fail(fmt::format("{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables "
                         "(the title's [video] keys are its only look, and players adjust it through the built-in "
                         "CRT Filter and Image Filtering mods, docs/config_schema.md)",
                         ctx.file));
    }
    cfg.mod_immediate_sites = parse_mod_immediate_sites(root, ctx.file);
    return cfg;
}

uint32_t game_overlay_region_floor(const GameConfig& cfg, uint32_t fallback, const EnvInt& override_floor) {
    uint32_t floor = fallback;
    // The end address is reduced to a physical offset: a load address of 0x80010000 and a size of
    // 0x8B000 give 0x8009B000, which becomes 0x0009B000.
    const uint32_t text_end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
    // An end of exactly 0x10000 or lower is not believed and keeps the fallback, as with a load
    // address and size that are both 0.
    if (text_end > 0x10000) floor = text_end;
    auto replace = [&](uint32_t value) {
        // A value whose physical part is below 0x10000 is ignored and leaves the floor found so
        // far, not the fallback. 0x800A0000 sets 0x000A0000, whereas 0x80008000 changes nothing
        // because its segment bits do not count.
        if (value & 0x1FFF0000u) floor = value & 0x1FFFFFFFu;
    };
    if (cfg.runtime.has_overlay_region_floor) replace(cfg.runtime.overlay_region_floor);
    // Applied last, so it wins over both the computed end and the value from game.toml.
    if (override_floor.ok) replace(uint32_t(override_floor.value));
    return floor;
}

} // namespace VessikV4
