// game_sites.h — the site tables of game.toml: the [widescreen] block with its cull, sxy and
// aspect-cone tables, [[draw_distance.clamp]] and [[mod_immediate.sites]].
//
// A site names one guest instruction by its address and the instruction word expected there. The
// readers here only read and check: addresses stay as written (segment bits kept) and in file order;
// repeats are judged on the physical address (the address masked with 0x1FFFFFFF). The runtime
// stores that receive the tables mask, sort and search their own copies (see game_sites_push.h).
//
// Callers: `load_game_config` (config_loader) calls the three block readers at their place in the
// load order; the tests call the entry readers and the two rule checks directly. Every failure
// throws std::runtime_error with the texts the loader documents; values of the wrong TOML type and
// missing required keys raise the TOML library's own errors.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <toml.hpp>

#include "runtime/core/draw_distance.h"

namespace VessikV4 {

struct GameConfig;

// [[widescreen.signed_x_bound]]
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// [[widescreen.cull.masked_reject]]
struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};

// [[widescreen.cull.packed_x]]
struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// [[widescreen.cull.keep]]
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t result = 0; // 0 or 1
};

// [[widescreen.cull.scale]]
struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t operand = 0;     // 0 = rs, 1 = rt
    uint32_t half_extent = 0; // 1..1024
};

// [[widescreen.cull.angle]]
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// [[widescreen.cull.sxy]]: an AND fold of one register per vertex and the branch that consumes it.
struct WidescreenSxyCullSite {
    uint32_t vertex_count = 0; // 3 ("tri") or 4 ("quad")
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
};

// [[widescreen.cull.aspect_cone.sites]]
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t cosine_threshold = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    bool queue_guard = true;
};

// [[mod_immediate.sites]]
struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t group = 0;            // 0..63
    std::vector<uint16_t> values;  // 1..15 immediates, negative file values as two's complement
};

// Reads [widescreen] and its sub-tables into `cfg` when the root holds one; `file` is the game.toml
// path as text, the prefix of the messages.
void read_widescreen_block(const toml::value& root, const std::string& file, GameConfig& cfg);

// Reads one [[widescreen.cull.sxy]] entry. `used` holds the masked addresses of the earlier entries
// of the same array; every address accepted here is added to it.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& file,
                                          std::set<uint32_t>& used);

// [[draw_distance.clamp]] and [[mod_immediate.sites]], in file order; empty when absent.
std::vector<PsxDrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root, const std::string& file);
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root, const std::string& file);

// The screen width the clip-edge and screen-XY read sites go with: `clip_edge_width` when given,
// else the first screen-width immediate, else 320.
uint32_t effective_clip_edge_width(const GameConfig& config);

// True when `word` is an ALU instruction that reads general register `reg` (1..31).
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);

// Empty for a valid site, else the first rule it breaks.
std::string mod_immediate_site_error(const ModImmediateSite& site);

} // namespace VessikV4
