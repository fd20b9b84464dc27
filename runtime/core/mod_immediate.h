// mod_immediate.h — mod immediate-operand sites: numeric constants of the game that a mod may swap.
//
// game.toml lists instructions with a 16-bit immediate, each tied to one of 64 selector groups and
// offering up to 15 replacement values. While a mod selects value k (1..15) for a group, every
// listed instruction of that group executes with its immediate replaced by the group's k-th value.
// Callers: start-up sets the sites once after loading game.toml; each session start calls
// reset, begin_session and the activation bracket around the mods' plugin activation, then asks
// `psx_mod_immediate_session_valid`; the interpreter asks `psx_mod_immediate_patch` for every
// fetched instruction while `g_psx_mod_immediate_live` is set; compiled overlays read the selectors
// through `psx_mod_immediate_select`; mods read them through `psx_mod_immediate_selector`.
// Main thread only.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kVudEdeImmediateMaxValues = 15;
inline constexpr int kVudEdeImmediateGroups = 64;
inline constexpr int kVudEdeImmediateMaxSites = 4096;

struct VudEdeImmediateSite {
    uint32_t address;  // stored masked with 0x1FFFFFFF
    uint32_t expected; // the instruction word the site applies to
    uint32_t group;    // 0..63
    uint32_t value_count; // 1..15
    uint16_t values[kVudEdeImmediateMaxValues];
};

// 1 exactly when a selector is non-zero and at least one site is loaded.
extern int g_psx_mod_immediate_live;

// Replaces the sites (null or negative count: empty; above 4096: the first 4096, with a message).
// Records with a group above 63 or a value count outside 1..15 are skipped. Returns the number kept.
int psx_mod_immediate_set_sites(const VudEdeImmediateSite* sites, int count);
int psx_mod_immediate_site_count(void);

// The selector of a group (0 for a group above 63). `select` is the compiled-code entry,
// `selector` the getter offered to mods.
int psx_mod_immediate_select(uint32_t group);
int psx_mod_immediate_selector(uint32_t group);

// Clears the selectors, the live flag and the session flags; the sites stay.
void psx_mod_immediate_reset(void);
// Like reset, then records whether the session is a netplay session; returns that.
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
// 0 when a selection was refused because the session is online.
int psx_mod_immediate_session_valid(void);

// Stores a group's selector (0 clears it). Refused (0) outside the activation window, for a group
// above 63 or a selector above 15, and for a non-zero selector online (which also marks the session
// invalid). Otherwise 1 when any site is loaded, else 0.
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);

// The instruction word to execute at PC: `word` with its immediate replaced when a site of a
// selected group matches PC and word, else `word` unchanged.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);

}  // extern "C"
