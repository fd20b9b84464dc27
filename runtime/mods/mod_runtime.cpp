// mod_runtime.cpp — the session's mod record: start-up initialisation, the commit of a plan before
// the guest boots, and its installation.
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/devices/disc_content.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_provider_internal.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"
#include "runtime/state/launch_timing.h"

namespace VessikV4 {
namespace fs = std::filesystem;

namespace {

// Null until a hook is set; mod_runtime_progress_tick does nothing in that case.
void (*g_progress_hook)() = nullptr;

// Chooses just the wording of the start-up message for a dormant selection: these ids are now
// covered by Settings, others are simply absent from the catalog.
bool is_retired_selection(const std::string& id) {
    static const char* const retired[] = {
        "psx.feature.rewind",
        "psx.enhancement.pgxp",
        "psx.enhancement.crt-filter",
        "psx.enhancement.enhanced-audio",
        "psx.enhancement.post-processing",
        "psx.enhancement.image-filtering",
        "psx.enhancement.internal-resolution",
    };
    for (const char* r : retired)
        if (id == r) return true;
    return false;
}

bool targets_game(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& t : package.targets)
        if (t.game_id == game_id || t.game_id == "*") return true;
    return false;
}

// Gives every hd-textures feature of a package for this game a default pack folder under
// "texture-packs", with its "replacements" and "dumps" folders made.
void ensure_texture_pack_folders(RuntimeMods& rt) {
    const std::string folder = texture_pack_folder_name(rt.game_id);
    for (const auto& [id, versions] : rt.manager.catalog) {
        (void)versions;
        const ModPackage* package = rt.manager.selected_package(id);
        if (!package || !targets_game(*package, rt.game_id)) continue;
        for (const ModPlugin& plugin : package->plugins) {
            if (plugin.id != "psx.hd-textures") continue;
            // A path already in effect, whether chosen by the user or set by the manifest, is left
            // alone, and no folders are made for it.
            if (!rt.manager.feature_resource_path(id, plugin.feature, "pack").empty()) continue;
            bool has_folder_resource = false;
            // The feature must itself declare "pack" as a folder resource, or there is nothing to
            // attach a default to.
            for (const ModResource& r : package->resources)
                if (r.feature == plugin.feature && r.id == "pack" && (r.format == "directory" || r.format == "folder"))
                    has_folder_resource = true;
            if (!has_folder_resource) continue;
            std::string why;
            // The path is given relative to the mods root, as the setter demands. For game id
            // "AB.1" it is "texture-packs/AB_1".
            if (!rt.manager.set_generated_feature_resource_default(id, plugin.feature, "pack",
                                                                   fs::path("texture-packs") / folder, &why)) {
                std::fprintf(stderr, "vessik: texture pack folder: %s\n", why.c_str());
                continue;
            }
            const fs::path pack = rt.manager.feature_resource_path(id, plugin.feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                std::error_code ec;
                fs::create_directories(pack / sub, ec);
                // A folder that cannot be made is only reported, and start-up goes on with the
                // next plugin.
                if (ec) {
                    std::fprintf(stderr, "vessik: texture pack folder: %s\n", ec.message().c_str());
                    break;
                }
            }
        }
    }
}

fs::path imports_folder() {
    const char* local = vessik_env_record().system.localappdata.value_or(nullptr);
    std::error_code ec;
    // Falls back to the system's temporary folder when the local application data folder is not
    // set. This builds the path only; the folder is not created here.
    const fs::path base = local ? platform_path_from_utf8(local) : fs::temp_directory_path(ec);
    return base / "vessik" / "imports";
}

// With nothing selected no plan can need the disc's digest, so a run without mods does not read
// the whole disc for it.
bool nothing_selected(const RuntimeMods& rt) { return rt.manager.selections.empty(); }

// Hands rt.error to the caller and returns false, so a failing step can end with one return.
// rt.error must be set beforehand.
bool fail(RuntimeMods& rt, std::string* error) {
    if (error) *error = rt.error;
    return false;
}

}  // namespace

// Hashes the disc's content with the timing and a counter around it. Callers go through here, and
// not straight to disc_content_sha256, when the read should show up in the launch figures.
bool measured_disc_digest(const fs::path& disc, std::string& digest, std::string* error) {
    HostLaunchTimingScope scope(HostLaunchStage_DiscHash, nullptr, nullptr);
    if (!disc.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = disc_content_sha256(disc, digest, error);
    if (ok) scope.ok = 1;
    return ok;
}

// Makes sure the disc's digest is known, then lets the manager run the preparers. Passing a
// manager prepares that one in place of the session's, while the game id and digest still come
// from the session record.
bool prepare_resources(RuntimeMods& rt, const fs::path& disc, std::string* error, bool measure,
                       ModPackageManager* manager) {
    HostLaunchTimingScope scope(HostLaunchStage_PrepareResources, nullptr, nullptr);
    // Without an initialised record there are no mods to prepare, which is a success.
    if (!rt.initialized) return true;
    if (measure && !disc.empty() && !nothing_selected(rt) &&
        (disc != rt.stock_disc_path || rt.measured_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, &rt.error)) return fail(rt, error);
        rt.stock_disc_path = disc;
        rt.measured_digest = digest;
    }
    const auto* progress = active_prepare_progress();
    // No callback becomes an empty function, which the manager tests before each use.
    const std::function<bool(float, const std::string&)> callback = progress ? *progress : nullptr;
    ModPackageManager& chosen = manager ? *manager : rt.manager;
    if (!chosen.prepare_resources(rt.game_id, disc, imports_folder(), &rt.error, false, callback))
        return fail(rt, error);
    scope.ok = 1;
    return true;
}

// The one record of the session, built on the first call and shared by everything that asks for
// it.
RuntimeMods& mod_runtime_state() {
    static RuntimeMods record;
    return record;
}

// Each thread has its own pointer, so a callback set on the launcher's job thread is not seen by
// others. The function is not owned here and must outlive the time it is set.
const std::function<bool(float, const std::string&)>*& active_prepare_progress() {
    thread_local const std::function<bool(float, const std::string&)>* callback = nullptr;
    return callback;
}

// Reports a step and asks whether to go on. With no callback the answer is yes.
bool preparation_continues(float fraction, const char* message, std::string* error) {
    const auto* callback = active_prepare_progress();
    if (!callback || !*callback) return true;
    if ((*callback)(fraction, std::string(message))) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

// Keeps ASCII letters, digits, "_" and "-" and turns each other byte into "_", so the result is a
// single folder name: "AB.1/x" becomes "AB_1_x". Different ids can therefore share a folder. An
// empty id gives "game".
std::string texture_pack_folder_name(const std::string& game_id) {
    std::string name = game_id;
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-';
        if (!keep) c = '_';
    }
    return name.empty() ? "game" : name;
}

void mod_runtime_set_progress_hook(void (*hook)()) { g_progress_hook = hook; }
void mod_runtime_progress_tick() {
    if (g_progress_hook) g_progress_hook();
}

// Clears the whole record first, then scans the mods root and loads the saved state. If either
// fails, the record stays uninitialised with nothing of the earlier session in it, and later
// prepare calls do nothing and succeed.
bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const fs::path& disc, std::string* error) {
    RuntimeMods& rt = mod_runtime_state();
    rt.manager = ModPackageManager(fs::path());
    mod_runtime_set_session_plan_fp("");
    // Hooks and overrides are dropped before the plan is replaced because they point into it;
    // install_plan keeps the same order.
    clear_function_entry_hooks();
    disarm_package_overrides();
    psx_mod_clear_function_replacements();
    rt.plan = ModResolution();
    reset_live_option_overrides();
    rt.plan_installed = false;
    rt.last_resolution = ModResolution();
    rt.game_id.clear();
    rt.error.clear();
    rt.catalog_error.clear();
    rt.disc_sha256.clear();
    rt.measured_digest.clear();
    rt.stock_disc_path.clear();
    rt.effective_disc_path.clear();
    rt.entry_pc = 0;
    rt.initialized = rt.main_plan_applied = rt.netplay_own_features = false;
    clear_disc_additions(rt);
    build_disc_index(rt);
    rt.disc_patches_enabled = rt.disc_overlay_disabled = false;
    mod_entry_sync(rt);

    rt.manager.set_root(mods_root);
    rt.game_id = game_id;
    // Clears the top three address bits, so mirrored addresses compare equal: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    rt.entry_pc = entry_pc & 0x1FFFFFFFu;
    if (!rt.manager.scan(&rt.error) || !rt.manager.load_state(&rt.error)) {
        // Kept apart because rt.error is overwritten or cleared by later steps.
        rt.catalog_error = rt.error;
        return fail(rt, error);
    }
    for (const std::string& ignored : rt.manager.scan_warnings)
        std::fprintf(stderr, "vessik: mod manifest ignored: %s\n", ignored.c_str());
    for (const std::string& id : rt.manager.dormant_selections()) {
        if (is_retired_selection(id))
            std::printf("vessik: retired mod selection kept inactive: %s is now controlled by Settings\n", id.c_str());
        else
            std::printf("vessik: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    }
    // Needs the scanned catalog and the loaded selections, because it looks up selected versions
    // and the paths in effect.
    ensure_texture_pack_folders(rt);
    // An unreadable disc does not fail start-up. The digest stays empty and the error is dropped;
    // commit measures the disc again and reports the failure then.
    if (!nothing_selected(rt) && !disc_content_sha256(disc, rt.disc_sha256, &rt.error)) {
        rt.disc_sha256.clear();
        rt.error.clear();
    }
    rt.initialized = true;
    mod_entry_sync(rt);
    return true;
}

// Takes the selections through to an installed plan: disc check, digest, preparation, resolving,
// installing. A launch may reuse a cached digest and saves the selection; any other commit reads
// the disc afresh and verifies the plan for netplay, without saving.
bool mod_runtime_commit(const fs::path& disc, std::string* error, bool launch) {
    RuntimeMods& rt = mod_runtime_state();
    HostLaunchTimingScope scope(HostLaunchStage_Commit, nullptr, nullptr);
    // Without a selection the commit installs nothing that depends on the disc, and the session
    // checks the required disc itself right after: checking here too would read the whole disc a
    // second time and call a plain disc mismatch a mod failure.
    if (!nothing_selected(rt) && !required_original_disc_matches(disc, error)) return false;
    rt.netplay_own_features = false;
    if (!rt.initialized) {
        scope.ok = 1;
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
    std::string digest;
    if (launch && disc == rt.stock_disc_path && !rt.measured_digest.empty()) {
        digest = rt.measured_digest;
    } else if (nothing_selected(rt) || !measured_disc_digest(disc, digest, nullptr)) {
        digest.clear();
    }
    // After a failed read the digest is empty here, so prepare_resources below measures again and
    // passes its error on to the caller.
    rt.stock_disc_path = disc;
    rt.measured_digest = digest;
    if (!prepare_resources(rt, disc, error, true)) return false;
    ModResolution resolution;
    {
        HostLaunchTimingScope resolve(HostLaunchStage_Resolve, nullptr, nullptr);
        // Resolving follows preparation, so the output paths the preparers have just added to the
        // selections are in place.
        resolution = rt.manager.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, false);
        if (resolution.ok) resolve.ok = 1;
    }
    // An empty selection is already what state.toml says (the launcher saves its own changes), so a
    // run without mods writes nothing into the mods folder and cannot fail on it.
    const bool ok = install_plan(rt, std::move(resolution), launch && !nothing_selected(rt), !launch, error);
    if (ok) scope.ok = 1;
    return ok;
}

// Prepares content without resolving or installing, so the active plan stays as it is.
bool mod_runtime_prepare_resources(const fs::path& disc, std::string* error) {
    return prepare_resources(mod_runtime_state(), disc, error, true);
}

bool mod_runtime_prepare_for_launcher(const fs::path& disc, std::string* error,
                                      const std::function<bool(float, const std::string&)>& progress) {
    // It runs on the launcher's mod-commit job thread: the provider's lock keeps the launcher's
    // queries and changes out of the record until the commit is done.
    std::lock_guard<std::recursive_mutex> lock(mod_provider_mutex());
    // The destructor puts the previous callback back on every way out, exceptions included, so the
    // thread is not left with a pointer to a function that is gone.
    struct Restore {
        const std::function<bool(float, const std::string&)>* saved = active_prepare_progress();
        ~Restore() { active_prepare_progress() = saved; }
    } restore;
    // Set after the guard is built, because the guard saves whatever pointer is current at that
    // moment.
    active_prepare_progress() = &progress;
    return mod_runtime_commit(disc, error, true);
}

// Checks a resolved plan and makes it the active one. Every step that can fail or be cancelled
// comes before the hooks are cleared, so on failure the earlier plan stays installed; only
// last_resolution and the error text change. A new check belongs in that first part.
bool install_plan(RuntimeMods& rt, ModResolution resolution, bool persist_selection, bool verify_for_netplay,
                  std::string* error) {
    // Copied before the success test, so a failed resolution is kept for display too, and because
    // the argument is moved from further down.
    rt.last_resolution = resolution;
    for (const ModResolution::ImplicitFeature& f : resolution.implicit_features)
        std::printf("vessik: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                    f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    if (!resolution.ok) {
        rt.error.clear();
        for (size_t i = 0; i < resolution.errors.size(); ++i) {
            if (i) rt.error += '\n';
            rt.error += resolution.errors[i];
        }
        return fail(rt, error);
    }
    for (const ModResolution::Plugin& plugin : resolution.plugins) {
        if (plugin.id != "psx.hd-textures") continue;
        // Checks just the package that owns the plugin, not the others in the plan.
        for (const std::shared_ptr<const ModPackage>& package : resolution.packages)
            if (package && package->id == plugin.package &&
                !texture_install_check(*package, plugin.feature, rt.error, true))
                return fail(rt, error);
    }
    if (verify_for_netplay &&
        !(netplay_resources_verified(resolution, &rt.error) && mod_runtime_verify_session_plan_fp(&rt.error)))
        return fail(rt, error);
    {
        HostLaunchTimingScope scope(HostLaunchStage_OverlayVerify, nullptr, nullptr);
        for (const ModResolution::Overlay& o : resolution.overlays) {
            // An overlay without a stated digest is not checked. Otherwise the same range of the
            // original disc that the overlay covers is hashed, so that an overlay made for other
            // data is refused.
            if (o.expected_sha256.empty()) continue;
            std::string digest;
            if (!sha256_disc_range(rt.stock_disc_path, o.target, o.offset, o.bytes.size(), digest, &rt.error))
                return fail(rt, error);
            if (digest != o.expected_sha256) {
                rt.error = o.package + "/" + o.feature + ": stock overlay range checksum failed";
                return fail(rt, error);
            }
        }
        scope.ok = 1;
    }
    // Held in a local until the plan is switched, so a later failure does not change the effective
    // disc path.
    fs::path derived;
    {
        HostLaunchTimingScope scope(HostLaunchStage_DerivedDisc, nullptr, nullptr);
        if (!materialize_derived_disc(rt, resolution, derived, &rt.error)) return fail(rt, error);
        scope.ok = 1;
    }
    // The last point where the user can cancel. It comes before the save, so a cancelled launch
    // writes no state.
    if (!preparation_continues(1.0f, "Content ready", &rt.error)) return fail(rt, error);
    if (persist_selection) {
        HostLaunchTimingScope scope(HostLaunchStage_SaveState, nullptr, nullptr);
        // Saved before the switch, so a write error still leaves the earlier plan active.
        if (!rt.manager.save_state(&rt.error)) return fail(rt, error);
        scope.ok = 1;
    }
    // The active hooks and the armed plugin overrides point into the plan they were made for; the
    // next activation makes them for this one.
    clear_function_entry_hooks();
    disarm_package_overrides();
    rt.plan = std::move(resolution);
    rt.plan_installed = true;
    // Appended sectors may point into the replaced plan's resources.
    clear_disc_additions(rt);
    build_disc_index(rt);
    reset_live_option_overrides();
    // Stored together with the plan, so that readers of the effective path get the disc made for
    // this plan.
    rt.effective_disc_path = derived;
    rt.main_plan_applied = false;
    mod_entry_sync(rt);
    rt.error.clear();
    return true;
}

// A plan without packages changes nothing, so it carries no name: replays and save states of a run
// without mods read as such.
const std::string& mod_runtime_fingerprint() {
    // Static because the function returns a reference. The other branch refers to the plan's own
    // string, which changes when a new plan is installed, so a caller that keeps it must copy it.
    static const std::string none;
    const ModResolution& plan = mod_runtime_state().plan;
    return plan.ok && !plan.packages.empty() ? plan.fingerprint : none;
}
fs::path mod_runtime_effective_disc_path() { return mod_runtime_state().effective_disc_path; }
const fs::path& mod_runtime_root() { return mod_runtime_state().manager.root; }

}  // namespace VessikV4
