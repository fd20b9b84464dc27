// hvmod_packages.h — the flat interface of the shared mod library's package runtime.
//
// A host registers the plugins its executable trusts, initialises a context on a mods root,
// installs .hvmod archives, changes feature and option choices, commits against the original ROM
// (which writes state.toml) and activates the committed plugins. Activation functions read their
// own option values, resource paths and package files back through the internal_mod_ functions,
// which work on the thread's current context and throw std::logic_error when there is none.
//
// The hvmod_ functions answer 1 for done and 0 for refused, never throw, and keep the reason in the
// context (hvmod_error). Texts are NUL-terminated UTF-8. A caller buffer receives a text with its
// terminating zero only when it fits whole; otherwise nothing is copied and the answer is 0.
#pragma once

#include <cstdint>

#include "libs/mod/hvmod.h"

extern "C" {

typedef void (*hvmod_plugin_fn)(void);

struct hvmod_feature_info {
    const char* package_id;
    const char* feature_id;
    const char* name;
    const char* description;
    int32_t enabled; // the player's choice, else the feature's default
};

struct hvmod_diagnostic_info {
    const char* package_id;
    const char* feature_id;
    const char* conflict_package_id;
    const char* conflict_feature_id;
    const char* key;
    const char* message;
};

// Catalog, state and commit. A null root means "mods"; null texts mean empty.
int hvmod_initialize(hvmod_context* ctx, const char* root, const char* game_id, const char* rom_sha256);
int hvmod_commit(hvmod_context* ctx, const char* rom_path);
int hvmod_install(hvmod_context* ctx, const char* archive_path);

// Choices. Each change is validated at once; the state file is written by the next commit.
int hvmod_enable(hvmod_context* ctx, const char* package_id, const char* feature_id, int enabled);
int hvmod_option_set(hvmod_context* ctx, const char* package_id, const char* feature_id, const char* option_id,
                     const char* value);
int hvmod_resource_set(hvmod_context* ctx, const char* package_id, const char* feature_id, const char* resource_id,
                       const char* path);

// Plugins and their queries (the queries answer only inside an activation function).
int hvmod_register_plugin(hvmod_context* ctx, const char* plugin_id, const char* exclusive_id, hvmod_plugin_fn activate);
int hvmod_activate(hvmod_context* ctx);
int hvmod_option_get(hvmod_context* ctx, const char* option_id, char* buffer, uint32_t capacity);
int hvmod_resource_get(hvmod_context* ctx, const char* resource_id, char* buffer, uint32_t capacity);
int hvmod_asset_get(hvmod_context* ctx, const char* relative_path, char* buffer, uint32_t capacity);

// Enumerations. Feature texts last until the catalog is rebuilt, diagnostic texts until the next
// validation.
uint64_t hvmod_feature_count(hvmod_context* ctx);
int hvmod_feature_at(hvmod_context* ctx, uint64_t index, hvmod_feature_info* out);
uint64_t hvmod_diagnostic_count(hvmod_context* ctx);
int hvmod_diagnostic_at(hvmod_context* ctx, uint64_t index, hvmod_diagnostic_info* out);

uint32_t hvmod_crc32_compute(const void* data, uint64_t length);

// On the thread's current context.
int internal_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256);
int internal_mod_runtime_commit_c(const char* rom_path);
int internal_mod_install_archive(const char* archive_path);
int internal_mod_enable(const char* package_id, const char* feature_id, int enabled);
int internal_mod_set_option(const char* package_id, const char* feature_id, const char* option_id, const char* value);
int internal_mod_register_activation_plugin(const char* plugin_id, hvmod_plugin_fn activate);
int internal_mod_register_exclusive_plugin(const char* plugin_id, const char* exclusive_id, hvmod_plugin_fn activate);
int internal_mod_register_reset_callback(hvmod_plugin_fn fn);
int internal_mod_register_frame_callback(hvmod_plugin_fn fn);
void internal_mod_runtime_frame_tick_c(void);
void internal_mod_runtime_activate_plugins_c(void);
void internal_mod_runtime_deactivate(void);
void internal_mod_runtime_identity_c(uint8_t* out32);
const char* internal_mod_runtime_last_error_c(void);
int internal_mod_option(const char* option_id, char* buffer, uint32_t capacity);
int internal_mod_resource(const char* resource_id, char* buffer, uint32_t capacity);
int internal_mod_asset(const char* relative_path, char* buffer, uint32_t capacity);

}  // extern "C"
