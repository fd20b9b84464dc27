// mod_netplay_plan.h — the mod plans of netplay sessions: the resource check every plan shared with
// peers passes, the SHA-256 of a text, a title's loading selection, clearing the session to a plan
// without mods, and the own view: features whose plugins change only what this player sees or
// hears, the plan made of them, and the flags the lobby and start-up read. Main thread, or the
// launcher's commit thread while no game runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_resolution.h"
#include "runtime/netplay/lobby/lobby_caps.h"

namespace VessikV4 {

// Feature list texts of an offered package: comma-separated tokens "feature" or
// "feature=option~value+option~value" (the first '=' and '~' separate; values may be empty).
// The list cut at every comma (empty tokens included).
std::vector<std::string> feat_csv_tokens(const std::string& list);
// A text field of a lobby record, cut at the field's end when its terminator is missing.
template <size_t N>
std::string lobby_text(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::string(field, n);
}
// A token split at its first '=' (no '=': the whole token is the name).
void feat_token_split(const std::string& token, std::string& name, std::string& value);
// An empty list wants every feature; otherwise a token must name the feature exactly.
bool feat_csv_wants(const char* list, const std::string& feature);
// Sets the options of the first token of `feature` that carries any; false with the reason for a
// malformed item or an option the manager refuses.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error);
// Changes `manager`'s selection to run the host's offered packages, features and options (versions
// first, then switching until nothing changes, at most 8 passes, then a confirmation pass).
// Host-only features keep the player's choice. False with the reason; `manager` may then be partly
// changed.
bool apply_host_mod_plan(ModPackageManager& manager, const PsxLobbyMatchCaps& caps, std::string* error);

// Every resource of the plan, in plan order, carries a non-zero size and a 64-character SHA-256;
// the first that does not fails with its package, feature and name.
bool netplay_resources_verified(const ModResolution& resolution, std::string* error);
// SHA-256 of the text's bytes, 64 lowercase hexadecimal digits.
std::string sha256_text(const std::string& text);
// A copy of the selection reduced to the title netplay profile's loading feature: every package
// with a selected version is disabled but the profile's loading package, whose features are all
// disabled but the loading feature. Refused switches are ignored.
ModPackageManager title_loading_selection(const ModPackageManager& manager);

// A title netplay profile's shared settings: the settings feature of the profile's settings package
// enabled, its options taken from the room's offer (present, with packages) or else from the
// player's own selection. `resolution` receives the package's selection entry, `identity` the
// settings identity (SHA-256 of "psx-trusted-settings-v1", package id, version, feature id and
// "option=value" lines in option order, each line ending in a line feed); empty without a settings
// package. False with the reason.
bool prepare_profile_settings(const VUDEdeNetplayProfile& profile, const PsxLobbyMatchCaps* offer,
                              ModResolution& resolution, std::string& identity, std::string* error);
// The settings identity an offer of exactly one package yields under the registered profile.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& offer, std::string& identity,
                                              std::string* error);
// The settings, plus the content mods a room adds (or the player's own enabled content features
// without an offer), reduced to the profile's declared content features, prepared for the disc,
// resolved and verified. `resolution` is the content plan with the settings entry added,
// `selection` the working selection (empty when no content was prepared), `content_identity` the
// content identity. False with the reason.
bool prepare_profile_content(const VUDEdeNetplayProfile& profile, const PsxLobbyMatchCaps* offer,
                             const std::filesystem::path& disc, ModResolution& resolution,
                             std::string& settings_identity, std::string& content_identity,
                             std::optional<ModPackageManager>& selection, std::string* error);
// The content identity an offer yields under the registered profile; false without a message when
// no profile with content features is registered or the offer is not present.
bool mod_runtime_netplay_profile_content_fingerprint(const PsxLobbyMatchCaps& offer, const std::filesystem::path& disc,
                                                     std::string& identity, std::string* error);
// The content identity over a settings identity and a content plan's fingerprint (the settings
// identity itself when there is no content).
std::string title_content_identity(const std::string& settings_identity, const std::string& content_fingerprint);

// Returns the runtime to a plan without mods (the player's selection untouched): plugin sessions,
// the title profile's session state, hooks, replacements, overrides and live options are reset and
// the empty plan counts as installed. `error`, when given, is emptied.
void clear_session_plan(std::string* error);
// clear_session_plan, then the vanilla announcement; always true.
bool mod_runtime_clear_for_netplay(std::string* error);
// "mods cleared for netplay (vanilla session)" on standard output while the runtime is initialised.
void announce_vanilla_netplay();

// The own-view features of a resolution ("package/feature", ascending): every plugin of the feature
// declares a netplay class, the feature writes nothing and overlays nothing, and its package makes
// no derived disc.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& resolution);
// Installs the plan of the selection's own-view features (only host-only ones when
// `host_only_features`), or falls back to a session without mods; never fails the caller.
void commit_netplay_own_features(const std::filesystem::path& disc, std::string* error, bool host_only_features);
void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
// Under the same conditions as mod_runtime_feature_host_only, whether the player has that host-only
// feature enabled.
bool mod_runtime_local_feature_enabled(const char* package_id, const char* feature_id);
// The own-features plan is installed and holds a plugin of the input class / any plugin.
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();

// The commits of a netplay session's mod plan, before a match; each saves the selection and the
// session plan fingerprint it may change and puts them back when it fails. The first that replaces
// the selection keeps the player's own until mod_runtime_end_netplay.
// Without a title netplay profile: a session without mods.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* error);
// The room's offer mirrored into the selection, committed and verified against the host's
// fingerprint; without an offer the direct commit; an offer without packages keeps host-only
// own-view features.
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* error);
// Direct and LAN sessions: the player's own selection, whose portable fingerprint the peers compare.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* error);
// Only the player's own-view features.
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string* error);
// Back to the player's own selection, no plan installed until the next launch commit.
void mod_runtime_end_netplay();

}  // namespace VessikV4
