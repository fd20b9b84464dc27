// game_sites.h — game.toml's widescreen and mod sites, as compiled code answers them.
//
// At a listed site the interpreter asks the widescreen engine (or a live mod) for the instruction's
// result. vessik-game makes the same site decisions when it writes the code: at a listed compare,
// bound, branch or load the written code asks the engine's evaluators through the callback table (or
// works the margin's formula in place) and uses the answer as the interpreter does, in the
// interpreter's order of rules. The sites it does not compile keep their pages interpreted: the mod
// sites, the local-viewport sites and the screen-XY folds (checked against live code).
//
// The automatic detections (screen-X culls, backdrops) find their sites by scanning the code around
// an instruction. `gs_scan_code` runs the interpreter's own scans (psx_ws_site_scan.h) over the
// captured code, so that compiled code answers the instructions they find as listed sites: a cull
// compare or branch with the margin's formula, a backdrop value site through the interpreter's own
// step. An instruction whose scan window runs past the captured code stays interpreted. `GsSites`
// holds all of it, read from game.toml with the runtime's own loader, which also gives the
// configuration hash that names the cache folder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/config/game_sites.h"

// The tables compiled code answers, as start-up installs them in the engine (each list cut at the
// engine's capacity, addresses physical).
struct GsTables {
    std::vector<uint32_t> bias, bias_lower, range, screen_x, slti, slti_lower, bltz, bgez, branch_keep, negsub,
        vxrange, depth, plane_nx, xclip_load, clip_edge_x_load, sxy_read, backdrop_x;
    std::vector<VessikV4::WidescreenSignedBoundSite> signed_x_bound;
    std::vector<VessikV4::WidescreenMaskedRejectSite> masked_reject;
    std::vector<VessikV4::WidescreenPackedXSite> packed_x;
    std::vector<VessikV4::WidescreenCullKeepSite> keep;
    std::vector<VessikV4::WidescreenCullScaleSite> scale;
    std::vector<VessikV4::WidescreenAngleSite> angle;
    std::vector<VessikV4::WidescreenAspectConeSite> aspect_cone;
    int32_t activation_guard = 0;  // pixels, as the engine clamps them
    int32_t edge_width = 320;      // the clip-edge and screen-XY read sites' screen width
};

// The automatic detections as start-up sets them in the engine, and what `gs_scan_code` found.
struct GsAutomatic {
    bool screen_x = false, backdrop = false;
    std::vector<uint32_t> width_imms, height_imms;  // the cull scans' immediates, as the engine holds them
    // By physical PC: the cull compares (SLTI, SLTIU) and cull branches (BLTZ) found, the backdrop
    // value sites with their kind and site value, and the instructions left to the interpreter with
    // the reason (a scan window that runs past the code, a site compiled code cannot take).
    std::set<uint32_t> cull_compares, cull_branches;
    std::map<uint32_t, std::pair<int32_t, int32_t>> backdrop_sites;
    std::map<uint32_t, const char*> interpreted;
};

struct GsSites {
    std::set<uint32_t> pages;   // physical address >> 12 of every site compiled code does not answer
    bool precise_nclip = false; // the engine may turn NCLIP branches with the GTE's precise sign
    GsAutomatic automatic;
    GsTables ws;
};

// Runs the automatic detections' scans over the `size` bytes of code at physical `base` for each
// instruction at the physical PCs `pcs`, into `sites.automatic`.
void gs_scan_code(GsSites& sites, uint32_t base, const uint8_t* code, size_t size, const std::set<uint32_t>& pcs);

// Non-empty when the instruction at physical `pc` must stay interpreted (the reason).
std::string gs_unsupported_at(const GsSites& sites, uint32_t pc);

// The widescreen forms of the instruction `word` at physical `pc` (full guest address `full`): C++
// text for the generated code, "" where no site applies.
//   gs_alu_form: the destination's value, from `a` and `b` (the rs and rt values) and `v` (the
//                instruction's own result);
//   gs_branch_form: the decision, from `taken` (the instruction's own) and `a` (the rs value);
//                with precise NCLIP on, every branch of an NCLIP rescue site's form ends with the
//                engine's NCLIP decision (the sites are a mod's, set while the game runs);
//   gs_load_form: the value that lands, from `v` (the loaded one), for LH, LHU, LW and MFC2;
std::string gs_alu_form(const GsSites& sites, uint32_t pc, uint32_t full, uint32_t word);
std::string gs_branch_form(const GsSites& sites, uint32_t pc, uint32_t full, uint32_t word);
std::string gs_load_form(const GsSites& sites, uint32_t pc, uint32_t word);
//   gs_store_form: the value SH stores, from `v` (the rt value).
std::string gs_store_form(const GsSites& sites, uint32_t pc, uint32_t word);
// The backdrop value site at physical `pc` (kind 1 or 2, and its site value), or null.
const std::pair<int32_t, int32_t>* gs_backdrop_site(const GsSites& sites, uint32_t pc);

// The sites of a game.toml, its configuration hash, game id and the whole configuration (each
// out-pointer may be null). False with `err` when the file cannot be read or is refused.
bool gs_read_game_toml(const std::string& path, GsSites& out, std::string& err, uint32_t* config_hash,
                       std::string* game_id, VessikV4::GameConfig* config_out = nullptr);
// The same from a loaded configuration.
GsSites gs_sites_of(const VessikV4::GameConfig& config);
