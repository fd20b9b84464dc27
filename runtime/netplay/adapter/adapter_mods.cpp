// adapter_mods.cpp — the room's mod plan, the packages this player offers, which of the room's
// packages the player lacks, and the commit of the agreed plan when a netplay session starts.
//
// With content negotiation on every player of a room must run the same mods. The host's
// capabilities carry the plan: up to 12 packages with the features (and option values) each
// enables, and one fingerprint of the whole plan. Everything here reads the mods through the
// provider the launcher sees, so the plan names what the player chose on the mod screens.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/host_bridge/game_info_bridge.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/present_cadence.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/lobby_caps.h"

namespace {

// Feature lists of the plan: "feature=option~value+...", comma-separated, within the record's
// 384 bytes.
constexpr size_t kFeatsMax = sizeof(PsxLobbyModPkg{}.feats) - 1;

bool has_text(const char* s) { return s != nullptr && s[0] != '\0'; }

bool provider_lists_packages(const HolvanLauncherCModProvider* p) {
    return p != nullptr && p->package_count != nullptr && p->package_get != nullptr;
}
bool provider_lists_features(const HolvanLauncherCModProvider* p) {
    return p != nullptr && p->feature_count != nullptr && p->feature_get != nullptr;
}
bool provider_lists_versions(const HolvanLauncherCModProvider* p) {
    return p != nullptr && p->version_count != nullptr && p->version_get != nullptr;
}

void clear_plan(PsxLobbyMatchCaps* caps) {
    caps->mod_plan_fp[0] = '\0';
    caps->mod_count = 0;
    std::memset(caps->mods, 0, sizeof caps->mods);
}

// A failed plan leaves no half-built plan behind and always one reason (the mod runtime's own
// when it gave one).
int fail_plan(PsxLobbyMatchCaps* caps, const std::string& reason, const char* fallback) {
    g_lnch_mod_plan_error = reason.empty() ? fallback : reason;
    clear_plan(caps);
    return 0;
}

// A room entry made from a provider package: identity only, no features yet. A package the player
// installed (removable) is not one of the game's built-in packages.
void ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg* entry, const HolvanLauncherCModPackage& pkg) {
    *entry = PsxLobbyModPkg{};
    ae_np_copy(entry->id, pkg.id);
    ae_np_copy(entry->ver, pkg.version);
    ae_np_copy(entry->name, pkg.name);
    entry->builtin = pkg.removable == 0 ? 1 : 0;
}

// The feature id followed by its option values ("id=opt~value+..."), at most 383 characters.
void feature_text(char (&text)[kFeatsMax + 1], const HolvanLauncherCModProvider* provider,
                  const HolvanLauncherCModFeature& feature) {
    ae_np_copy(text, feature.id);
    ae_append_feature_options(text, provider, &feature);
}

void copy_fingerprint(PsxLobbyMatchCaps* caps, const std::string& fp) { ae_np_copy(caps->mod_plan_fp, fp.c_str()); }

// Appends `text` to the NUL-terminated `buf` of `size` bytes, cut to fit.
void append_cut(char* buf, size_t size, const char* text) {
    size_t at = std::strlen(buf);
    for (; at + 1 < size && *text != '\0'; ++at, ++text) buf[at] = *text;
    buf[at] = '\0';
}

// A refusal: 0, with `text` (at most 95 characters) as the reason when a buffer is given.
int refuse(char* reason, size_t size, const char* text) {
    if (reason != nullptr && size > 0) {
        reason[0] = '\0';
        append_cut(reason, size < 96 ? size : 96, text);
    }
    return 0;
}

// The installed package `pkg` (found for the entry) is usable unless the provider marks it
// incompatible with the player's game image.
int usable(const HolvanLauncherCModPackage& pkg, char* reason, size_t size) {
    if (!pkg.has_notice) return 1;
    return refuse(reason, size, pkg.notice[0] ? pkg.notice : "does not match your game image");
}

// The room's capabilities when they are valid, in either mode (a LAN room adopts them locally).
const PsxLobbyMatchCaps* room_caps() {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    return caps != nullptr && caps->valid ? caps : nullptr;
}

}  // namespace

int ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps* caps) {
    if (caps == nullptr) return 0;
    g_lnch_mod_plan_error.clear();
    clear_plan(caps);
    const HolvanLauncherCModProvider* provider = ae_launcher_mod_provider();
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    std::string error;

    bool loading = false;
    bool content = false;
    if (profile == nullptr) {
        if (!VessikV4::mod_runtime_prepare_resources(g_launcher_disc_path, &error))
            return fail_plan(caps, error, "mod resources could not be prepared");
    } else if (has_text(profile->loading_feature)) {
        loading = true;
        content = profile->content_feature_count > 0;
    } else if (!has_text(profile->settings_package)) {
        return 1;
    } else {
        // The title shares one settings feature: the plan starts with it and its option values.
        HolvanLauncherCModPackage pkg{};
        if (!provider_lists_features(provider) || !ae_mod_package_get_by_id(profile->settings_package, &pkg))
            return fail_plan(caps, "Title netplay settings package is unavailable", "");
        bool found = false;
        const int count = provider->feature_count(provider->user_data);
        for (int i = 0; i < count && !found; ++i) {
            HolvanLauncherCModFeature f{};
            if (!provider->feature_get(provider->user_data, i, &f)) continue;
            if (std::strcmp(f.package_id, profile->settings_package) != 0 ||
                std::strcmp(f.id, profile->settings_feature ? profile->settings_feature : "") != 0)
                continue;
            ae_fill_lobby_mod_pkg_from_package(&caps->mods[0], pkg);
            char text[kFeatsMax + 1];
            feature_text(text, provider, f);
            ae_np_copy(caps->mods[0].feats, text);
            caps->mod_count = 1;
            found = true;
        }
        if (!found) return fail_plan(caps, "Title netplay settings feature is unavailable", "");
        if (profile->content_feature_count == 0) {
            std::string fp;
            if (!VessikV4::mod_runtime_netplay_settings_fingerprint(*caps, fp, &error))
                return fail_plan(caps, error, "Title netplay settings offer is missing");
            copy_fingerprint(caps, fp);
            return 1;
        }
        content = true;
    }

    if (!provider_lists_packages(provider)) return 1;

    if (provider_lists_features(provider)) {
        const int count = provider->feature_count(provider->user_data);
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCModFeature f{};
            if (!provider->feature_get(provider->user_data, i, &f) || !f.enabled) continue;
            if (VessikV4::mod_runtime_feature_host_only(f.package_id, f.id)) continue;
            if (loading && !psx_mod_netplay_loading_feature(f.package_id, f.id)) continue;
            if (content && !psx_mod_netplay_content_feature(f.package_id, f.id)) continue;
            PsxLobbyModPkg* entry = nullptr;
            for (int k = 0; k < caps->mod_count && entry == nullptr; ++k)
                if (std::strcmp(caps->mods[k].id, f.package_id) == 0) entry = &caps->mods[k];
            if (entry == nullptr) {
                // Features whose package the provider cannot name (the host's own settings pages)
                // are not mods and never count against the room's limit.
                HolvanLauncherCModPackage pkg{};
                if (!ae_mod_package_get_by_id(f.package_id, &pkg)) continue;
                if (caps->mod_count >= PSX_LOBBY_MAX_MODS)
                    return fail_plan(caps, "too many enabled mods for lobby caps", "");
                entry = &caps->mods[caps->mod_count++];
                ae_fill_lobby_mod_pkg_from_package(entry, pkg);
            }
            char text[kFeatsMax + 1];
            feature_text(text, provider, f);
            const size_t have = std::strlen(entry->feats);
            if (text[0] == '\0' || have > kFeatsMax - 1) continue;
            if (have > 0) append_cut(entry->feats, sizeof entry->feats, ",");
            append_cut(entry->feats, sizeof entry->feats, text);
        }
    } else if (!loading) {
        const int count = provider->package_count(provider->user_data);
        for (int i = 0; i < count && caps->mod_count < PSX_LOBBY_MAX_MODS; ++i) {
            HolvanLauncherCModPackage pkg{};
            if (provider->package_get(provider->user_data, i, &pkg) && pkg.enabled)
                ae_fill_lobby_mod_pkg_from_package(&caps->mods[caps->mod_count++], pkg);
        }
    }

    std::string fp;
    if (content) {
        if (!VessikV4::mod_runtime_netplay_profile_content_fingerprint(*caps, g_launcher_disc_path, fp, &error))
            return fail_plan(caps, error, "title netplay content could not be verified");
        copy_fingerprint(caps, fp);
        return 1;
    }
    if (caps->mod_count == 0) return 1;
    fp = VessikV4::mod_runtime_plan_fingerprint_portable(g_launcher_disc_path, &error);
    if (fp.empty()) return fail_plan(caps, "enabled mods did not produce a portable netplay fingerprint", "");
    copy_fingerprint(caps, fp);
    return 1;
}

void ae_np_refresh_mod_offer() {
    if (!ae_np_content_negotiation()) return;
    const HolvanLauncherCModProvider* provider = ae_launcher_mod_provider();
    if (!provider_lists_packages(provider)) {
        psx_lobby_set_mod_offer(nullptr);
        return;
    }
    PsxLobbyModOffer offer{};
    offer.enabled = 1;
    const bool versions = provider_lists_versions(provider);
    const int count = provider->package_count(provider->user_data);
    for (int i = 0; i < count && offer.count < PSX_LOBBY_MAX_MODS; ++i) {
        HolvanLauncherCModPackage pkg{};
        if (!provider->package_get(provider->user_data, i, &pkg) || pkg.id[0] == '\0') continue;
        if (!versions) {
            ae_fill_lobby_mod_pkg_from_package(&offer.pkgs[offer.count++], pkg);
            continue;
        }
        // Every installed version is offered: the room may ask for any of them.
        const int n = provider->version_count(provider->user_data, pkg.id);
        for (int v = 0; v < n && offer.count < PSX_LOBBY_MAX_MODS; ++v) {
            HolvanLauncherCModVersion ver{};
            if (!provider->version_get(provider->user_data, pkg.id, v, &ver) || ver.version[0] == '\0') continue;
            PsxLobbyModPkg& entry = offer.pkgs[offer.count++];
            ae_fill_lobby_mod_pkg_from_package(&entry, pkg);
            ae_np_copy(entry.ver, ver.version);
            entry.builtin = ver.removable == 0 ? 1 : 0;
        }
    }
    psx_lobby_set_mod_offer(&offer);
}

int ae_mod_pkg_installed(const PsxLobbyModPkg* entry, char* reason, size_t size) {
    if (reason != nullptr && size > 0) reason[0] = '\0';
    if (entry == nullptr || entry->id[0] == '\0') return 0;
    HolvanLauncherCModPackage pkg{};
    if (!ae_mod_package_get_by_id(entry->id, &pkg)) return refuse(reason, size, "not installed");
    if (entry->ver[0] == '\0' || std::strcmp(entry->ver, pkg.version) == 0) return usable(pkg, reason, size);
    const HolvanLauncherCModProvider* provider = ae_launcher_mod_provider();
    if (provider_lists_versions(provider)) {
        const int n = provider->version_count(provider->user_data, pkg.id);
        for (int v = 0; v < n; ++v) {
            HolvanLauncherCModVersion ver{};
            if (provider->version_get(provider->user_data, pkg.id, v, &ver) && std::strcmp(ver.version, entry->ver) == 0)
                return usable(pkg, reason, size);
        }
    }
    return refuse(reason, size, "version mismatch");
}

// ---- Launcher slots ----

int ae_np_lobby_mods_count(void*) {
    const PsxLobbyMatchCaps* caps = room_caps();
    return caps != nullptr && caps->mod_count > 0 ? caps->mod_count : 0;
}

int ae_np_lobby_mods_get(void*, int index, HolvanLauncherCNetplayLobbyMod* out) {
    const PsxLobbyMatchCaps* caps = room_caps();
    if (out == nullptr || caps == nullptr || index < 0 || index >= caps->mod_count || index >= PSX_LOBBY_MAX_MODS)
        return 0;
    const PsxLobbyModPkg& entry = caps->mods[index];
    *out = HolvanLauncherCNetplayLobbyMod{};
    ae_np_copy(out->id, entry.id);
    ae_np_copy(out->version, entry.ver);
    ae_np_copy(out->name, entry.name);
    out->builtin = entry.builtin;
    out->size = static_cast<int32_t>(entry.size);
    out->installed = ae_mod_pkg_installed(&entry, out->install_note, sizeof out->install_note);
    ae_np_copy(out->feats, entry.feats);
    return 1;
}

int ae_np_lobby_mods_missing(void*) {
    const PsxLobbyMatchCaps* caps = room_caps();
    if (caps == nullptr) return 0;
    int missing = 0;
    for (int i = 0; i < caps->mod_count && i < PSX_LOBBY_MAX_MODS; ++i)
        if (!ae_mod_pkg_installed(&caps->mods[i], nullptr, 0)) ++missing;
    return missing;
}

int ae_np_lobby_mods_download(void*) { return psx_lobby_mod_xfer_start(); }
int ae_np_lobby_mods_can_download(void*) { return psx_lobby_need_mods_can_transfer(); }

// ---- The commit at session start ----

bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error) {
    const PsxLobbyMatchCaps* caps = room_caps();
    if (psx_mod_netplay_profile() != nullptr) {
        // The title settles the agreed display aspect before its plan is committed.
        if (caps != nullptr) ae_np_offer_title_aspect(caps->aspect_num, caps->aspect_den);
        else ae_np_offer_title_aspect(g_video_aspect_num, g_video_aspect_den);
        return VessikV4::mod_runtime_commit_netplay(disc, error);
    }
    if (!ae_np_content_negotiation()) return VessikV4::mod_runtime_commit_netplay_view(disc, error);
    if (caps != nullptr) return VessikV4::mod_runtime_commit_for_netplay(disc, error);
    return VessikV4::mod_runtime_commit_for_direct_netplay(disc, error);
}
