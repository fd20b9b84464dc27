// game_sites.h — where game.toml's widescreen and mod sites keep captured code interpreted.
//
// At a listed site the interpreter asks the widescreen engine (or a live mod) for the instruction's
// result. vessik-game does not compile those rules: a function holding an instruction on a page with
// a listed site stays interpreted, and with the automatic detections switched on (screen-X bounds,
// backdrops), which look at every instruction, no function is compiled at all. That keeps compiled
// code exactly the interpreter's wherever the tables could change a result. `GsSites` holds the
// pages, read from game.toml with the runtime's own loader, which also gives the configuration hash
// that names the cache folder.
#pragma once

#include <cstdint>
#include <set>
#include <string>

struct GsSites {
    std::set<uint32_t> pages;  // physical address >> 12 of every listed site
    bool everywhere = false;   // an automatic detection looks at every instruction
};

// Non-empty when the instruction at physical `pc` must stay interpreted (the reason).
std::string gs_unsupported_at(const GsSites& sites, uint32_t pc);

// The site pages of a game.toml, its configuration hash and game id. False with `err` when the file
// cannot be read or is refused.
bool gs_read_game_toml(const std::string& path, GsSites& out, std::string& err, uint32_t* config_hash,
                       std::string* game_id);
