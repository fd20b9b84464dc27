// mod_netplay_profile.h — the title netplay profile a game module may register, and the vanilla
// host-profile catalogue of a title without one.
//
// A profile names the plugin that simulates the title online, its netplay version, what the title
// supports (rollback, save states, aspects) and the settings, content and loading choices all
// players must share; it also carries the title's catalogue of qualified host simulation profiles.
// Game modules register from static constructors; the registered record is kept by pointer for the
// rest of the process. The session state (active, aspect, loading, options identity) is set by
// the netplay commit and read by start-up, the renderers, save states, the lobby and the netplay
// start. Main thread only; every refusal is a 0 result without a message.
#pragma once

#include <cstdint>

#include "runtime/netplay/netplay_host_profile.h"

extern "C" {

// The host rule record a title's catalogue hands out, and the list the catalogue fills.
typedef PsxHostProfileRule VUDEdeHostRule;
typedef PsxHostRuleList VUDEdeHostRuleList;

// What start-up tells a title's host-profile catalogue about this host and the match it is about
// to start, so that the catalogue can hand out only the rules qualified for it.
struct VUDEdeHostProfileQuery {
    uint32_t struct_size;  // sizeof(VUDEdeHostProfileQuery)
    PsxHostCpuInfo cpu;
    uint32_t compiled_backend;   // the simulation backend this program runs (a single bit)
    uint32_t available_backend;  // the backend ready for this session
    uint32_t fp_contract;        // the floating-point contract of the host
    uint32_t interpreted_overlays;  // 1: code outside the executable runs interpreted
    uint32_t overlay_session_sealed;  // 1: no compiled overlay may appear during the match
    uint32_t direct_loopback;    // 1: a direct numeric-loopback session between two processes
    uint8_t executable_sha256[32];
    uint32_t bios_image_crc32;   // the built-in BIOS image's CRC-32
    uint64_t bios_image_hash;    // the first 8 bytes of its SHA-256, read as a big-endian number
    int32_t seats;
    uint32_t occupied_mask;      // 0: every seat
    int32_t input_player;        // the local controller feeding the seat: 0 first, 1 second
    int32_t rollback;            // 1 rollback, 0 delay-sync
    int32_t loading;             // the title netplay profile's loading choice
    uint32_t aspect;             // its aspect: 0 4:3, 1 16:9, 2 21:9
    int32_t renderer;            // 0 software, 1 OpenGL, 2 Vulkan
    int32_t texture_banks;       // 1: the renderer offers the mod texture banks
    int32_t spectator;           // 1: this peer only watches
};

// A title's host-profile catalogue: called by start-up with the query and a list to fill; nonzero
// when it filled the list.
typedef int (*VUDEdeHostProfilesFn)(const VUDEdeHostProfileQuery* query, VUDEdeHostRuleList* list);

struct VUDEdeNetplayContentFeature {
    const char* package;
    const char* feature;
};

struct VUDEdeNetplayProfile {
    const char* simulation_plugin;
    const char* version;  // 1..63 characters
    int rollback;
    int savestates;
    int lle_bios;
    uint32_t aspects;  // bit 0 4:3, bit 1 16:9, bit 2 21:9
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
    const char* loading_package;
    const char* loading_feature;
    const char* loading_plugin;
    VUDEdeHostProfilesFn host_profiles;
    const VUDEdeNetplayContentFeature* content_features;
    uint32_t content_feature_count;
};

int psx_mod_register_netplay_profile(const VUDEdeNetplayProfile* profile);
int psx_mod_register_vanilla_host_profiles(VUDEdeHostProfilesFn fn);

const VUDEdeNetplayProfile* psx_mod_netplay_profile(void);
// The profile's catalogue when a profile is registered (even a null one), else the vanilla one.
VUDEdeHostProfilesFn psx_mod_netplay_host_profiles(void);
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_content_feature(const char* package, const char* feature);
int psx_mod_netplay_loading_feature(const char* package, const char* feature);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_set_aspect(uint32_t aspect);
uint32_t psx_mod_netplay_aspect(void);
void psx_mod_netplay_set_loading(int loading);
int psx_mod_netplay_loading(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
// Renderer 0 software, 1 OpenGL, 2 Vulkan: only OpenGL offers the texture banks.
int psx_mod_netplay_renderer_allowed(int renderer);
uint32_t psx_mod_netplay_session_id(uint32_t base);
// Empty clears; otherwise 64 hex digits (stored lower-cased) and a profile with shared settings
// or a loading plugin.
int psx_mod_netplay_set_options_identity(const char* hex);
// The session content identity bound to the profile and its committed choices; without a profile
// the lower-cased base.
int psx_mod_netplay_content_identity(const char* base, char out[65]);

}  // extern "C"

// Test support: forgets the profile, the vanilla catalogue and the session state.
void mod_netplay_profile_clear_for_test();
