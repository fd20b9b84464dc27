// The resolution engine: the catalog and the effective selections turned into one plan (see
// mod_package_manager.h). Every package's data is outside input, so every problem becomes a text
// of the plan and the call goes on to report what else it can; nothing here throws.
#include <algorithm>
#include <map>
#include <utility>

#include "runtime/mods/mod_donor_media.h"
#include "runtime/mods/mod_plan_rules.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_selection_rules.h"

namespace VessikV4 {

using namespace mod_rules;

namespace {

using Active = std::map<std::string, const ModPackage*>;
using MediaCache = std::map<std::pair<std::string, std::string>, std::shared_ptr<const std::vector<std::uint8_t>>>;

// Turns the catalog and the effective selections into one plan in stages that share the plan's
// error list. Resolver::run fixes the effective selections, picks the active packages, checks them
// and sorts them by dependency; only if that left no error does it collect each package's writes,
// overlays, plugins and resources. A check over the whole plan follows, and the fingerprint comes
// last, once the content is final. Problems within a stage are gathered so that the player sees
// them together, and resolve empties the content of a plan that failed.
const std::string kBuiltinPrefix = "builtin:";

// Returns a reference into `selections`, or to one shared default when the id has no entry, so the
// map must outlive the result.
const ModSelection& selection_in_force(const ModSelections& selections, const std::string& id) {
    static const ModSelection none;
    const auto it = selections.find(id);
    return it == selections.end() ? none : it->second;
}

// On when the feature exists and the selection switches it on.
bool feature_on(const ModPackage& package, const ModSelection& selection, const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    return feature != nullptr && is_feature_enabled(selection, *feature);
}

// One matching target is enough. A game id of "*" fits any game and an empty digest fits any
// image, but a package without targets fits nothing.
bool targets_game(const ModPackage& package, const std::string& game_id, const std::string& exe_sha256,
                  const std::string& disc_sha256) {
    for (const ModTarget& t : package.targets) {
        if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256))
            return true;
    }
    return false;
}

// A patch without a predicate passes. An option value that is not a canonical integer fails
// whatever the operator is: with "ne 3" and the value "abc" the patch is left out, although the
// two differ.
bool integer_predicate(const ModPackage& package, const ModSelection& selection, const ModPatch& patch) {
    if (!patch.has_when_integer) return true;
    std::int64_t v = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, patch.feature, patch.when_integer_option), v))
        return false;
    const std::int64_t w = patch.when_integer_value;
    switch (patch.when_integer_op) {
    case ModIntegerPredicateOp::eq: return v == w;
    case ModIntegerPredicateOp::ne: return v != w;
    case ModIntegerPredicateOp::lt: return v < w;
    case ModIntegerPredicateOp::le: return v <= w;
    case ModIntegerPredicateOp::gt: return v > w;
    case ModIntegerPredicateOp::ge: return v >= w;
    }
    return false;
}

// Records in ascending `order`, manifest order among equals.
template <typename T>
std::vector<const T*> by_order(std::vector<const T*> list) {
    // The sort must be stable to keep manifest order among equals: orders 5, 1, 5 become 1, then
    // the first 5, then the second.
    std::stable_sort(list.begin(), list.end(), [](const T* a, const T* b) { return a->order < b->order; });
    return list;
}

// One resolution call: its inputs and working state.
class Resolver {
public:
    // Keeps references to both arguments, so they must outlive the resolver; resolve uses it as a
    // temporary within one statement.
    Resolver(const ModPackageManager& manager, ModResolution& plan) : manager_(manager), plan_(plan) {}

    void run(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
             bool skip_prepared_media);

private:
    void activate(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256);
    void check_active();
    void visit(const std::string& id);
    void collect(const ModPackage& package, bool skip_prepared_media);
    void collect_overlays(const ModPackage& package, const ModSelection& selection, bool skip_prepared_media);
    void collect_plugins(const ModPackage& package, const ModSelection& selection);
    void collect_resources(const ModPackage& package, const ModSelection& selection, bool skip_prepared_media);
    bool load_media(const ModPackage& package, const ModSelection& selection, const ModResource& resource,
                    std::shared_ptr<const std::vector<std::uint8_t>>& out, std::string& error);
    bool other_feature_state(const std::string& package_id, const std::string& feature_id) const;
    const ModSelection& selection_of(const std::string& id) const { return selection_in_force(effective_, id); }
    // Inside load_media a parameter of the same name hides this method, so errors there go to the
    // caller's text and not straight to the plan.
    void error(std::string text) { plan_.errors.push_back(std::move(text)); }

    const ModPackageManager& manager_;
    ModResolution& plan_;
    // Set once at the start of run and not changed afterwards; selection_of hands out references
    // into it.
    ModSelections effective_;
    // Points into the manager's catalog, which must not change while the call runs.
    Active active_;
    std::map<std::string, int> walk_; // 1 visiting, 2 done
    std::vector<const ModPackage*> order_;
    MediaCache media_cache_;
};

void Resolver::run(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                   bool skip_prepared_media) {
    // Also reports unmet requirements, which land in the same error list and stop the plan at the
    // first test below.
    effective_ = manager_.effective_selections(&plan_.implicit_features, &plan_.diagnostics, &plan_.errors);
    activate(game_id, exe_sha256, disc_sha256);
    check_active();
    for (const auto& [id, package] : active_) visit(id);
    // Collecting relies on a checked set of packages in a valid order, so it does not start after
    // an error.
    if (!plan_.errors.empty()) return;

    for (const ModPackage* package : order_) collect(*package, skip_prepared_media);

    // Counts entries, not packages: two matching derived discs of one package are refused as well,
    // and its name then appears twice.
    if (plan_.derived_discs.size() > 1) {
        std::string owners;
        for (const ModResolution::DerivedDisc& d : plan_.derived_discs) owners += (owners.empty() ? "" : ", ") + d.package;
        error("more than one derived-disc provider is active: " + owners);
    }
    // Runs after the last package is collected, because clashes between two owners show only when
    // both contributions are in the plan. What it finds is tested on the next line.
    mod_plan::check_plan(plan_);
    if (!plan_.errors.empty()) return;

    // Copies each package so the plan does not point into the catalog. The order is that of
    // order_, dependencies first.
    for (const ModPackage* package : order_) plan_.packages.push_back(std::make_shared<const ModPackage>(*package));
    // Computed from the copies and the finished lists, so it has to follow every step that adds to
    // them. The disc's digest goes in too, so the same packages on another disc image are named
    // differently.
    plan_.fingerprint = fingerprint_text(mod_plan::canonical_resolution(plan_.packages, effective_, plan_.writes,
                                                                        plan_.overlays, plan_.derived_discs,
                                                                        plan_.plugins, plan_.resources, disc_sha256));
    plan_.selections = effective_;
    plan_.ok = true;
}

// Fills active_. A package that cannot be found is an error only if the player has a selection for
// it, and one without an enabled feature is passed over silently. An enabled package that does not
// fit the game is an error rather than being dropped.
void Resolver::activate(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256) {
    for (const auto& [id, versions] : manager_.catalog) {
        const bool has_selection = effective_.count(id) != 0;
        const ModSelection& selection = selection_of(id);
        const ModPackage* package = find_selected(manager_.catalog, id, selection);
        if (package == nullptr) {
            if (has_selection) error("selected package/version is not installed: " + id);
            continue;
        }
        if (!has_enabled_feature(*package, selection)) continue;
        if (targets_game(*package, game_id, exe_sha256, disc_sha256)) active_.emplace(id, package);
        else error("package does not target this game/image: " + id);
    }
}

// Goes through every active package without stopping at the first problem. Dependencies and
// conflicts are looked up in active_, so an installed package that is switched off neither meets a
// requirement nor causes a conflict.
void Resolver::check_active() {
    for (const auto& [id, package] : active_) {
        const ModSelection& selection = selection_of(id);
        for (const ModRequirement& dep : package->dependencies) {
            const auto it = active_.find(dep.id);
            if (it == active_.end()) error(id + " requires enabled package " + dep.id);
            else if (!version_satisfies(it->second->version, dep.version)) error(id + " requires " + dep.id + " " + dep.version);
        }
        for (const std::string& other : package->conflicts)
            if (active_.count(other) != 0) error(id + " conflicts with " + other);
        std::string place, reason;
        if (!package_constraints_satisfied(*package, selection, place, reason)) error(id + "/" + place + ": " + reason);
        // Only values the selection stores are checked here. A legacy feature keeps them in the
        // selection itself, other features under their own id, and the values of a feature that is
        // off are not looked at.
        if (effective_.count(id) != 0) {
            for (const ModOption& option : package->options) {
                const ModFeature* feature = find_feature(*package, option.feature);
                if (feature == nullptr) continue;
                const std::map<std::string, std::string>* values = nullptr;
                if (feature->legacy) {
                    if (selection.enabled) values = &selection.values;
                } else if (is_feature_enabled(selection, *feature)) {
                    if (const auto f = selection.features.find(feature->id); f != selection.features.end())
                        values = &f->second.values;
                }
                if (values == nullptr) continue;
                const auto v = values->find(option.id);
                if (v != values->end() && !valid_option_value(option, v->second))
                    error(id + "/" + feature->id + ": invalid value for " + option.id);
            }
        }
        // rfind with position 0 tests for the prefix at the start only, so "builtin:abc" gives the
        // name "abc".
        if (package->resolver.rfind(kBuiltinPrefix, 0) == 0) {
            const std::string name = package->resolver.substr(kBuiltinPrefix.size());
            if (builtin_resolvers().count(name) == 0) error(id + ": built-in resolver is unavailable: " + name);
        }
    }
}

// Depth first, dependencies in byte order of their ids, so every package follows the packages it
// needs and unrelated packages keep ascending id order.
void Resolver::visit(const std::string& id) {
    // The reference stays valid through the recursion below, because inserting into a std::map
    // does not move its other entries.
    int& state = walk_[id];
    if (state == 2) return;
    // Meeting a package that is still being visited means the path has come back to it. The error
    // ends this branch, and run stops before the unfinished order is used.
    if (state == 1) {
        error("dependency cycle includes " + id);
        return;
    }
    state = 1;
    const ModPackage* package = active_.at(id);
    std::vector<std::string> deps;
    // A dependency that is not active was already reported by check_active; following it would
    // make active_.at throw.
    for (const ModRequirement& dep : package->dependencies)
        if (active_.count(dep.id) != 0) deps.push_back(dep.id);
    std::sort(deps.begin(), deps.end());
    // The package is added only after its dependencies: if a needs c and b needs nothing, the
    // order is c, a, b.
    for (const std::string& dep : deps) visit(dep);
    state = 2;
    order_.push_back(package);
}

// The resolver kind decides only where writes and derived discs come from; overlays, plugins and
// resources are collected in the same way for either kind.
void Resolver::collect(const ModPackage& package, bool skip_prepared_media) {
    const ModSelection& selection = selection_of(package.id);
    // The cache key holds no package id, so entries of the previous package must go, or an equal
    // feature and resource name would return its bytes.
    media_cache_.clear();
    if (package.resolver == "declarative") {
        // Derived discs belong to the legacy feature, so they count only when it is the package's
        // first feature and the selection as a whole is enabled.
        if (!package.features.empty() && package.features.front().legacy && selection.enabled) {
            for (const ModDerivedDisc& d : package.derived_discs) {
                if (!conditions_match(package, selection, "legacy", d.conditions)) continue;
                plan_.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, package.id});
            }
        }
        std::vector<const ModPatch*> patches;
        for (const ModPatch& p : package.patches)
            if (feature_on(package, selection, p.feature) && conditions_match(package, selection, p.feature, p.conditions) &&
                integer_predicate(package, selection, p))
                patches.push_back(&p);
        for (const ModPatch* p : by_order(std::move(patches)))
            mod_plan::build_patch_write(package, selection, *p, plan_.writes, plan_.errors);
    } else if (package.resolver.rfind(kBuiltinPrefix, 0) == 0) {
        const auto it = builtin_resolvers().find(package.resolver.substr(kBuiltinPrefix.size()));
        if (it != builtin_resolvers().end()) {
            // Lets a built-in resolver look at the other active packages and their selections, not
            // just its own.
            const ModBuiltinResolverContext context{active_, effective_};
            bool done = false;
            try {
                done = it->second(package, selection, context, plan_.writes, plan_.errors);
            } catch (...) {
                done = false; // a resolver that throws has failed like one that says so
            }
            // The general text is added only when the error list is empty; otherwise the plan has
            // already failed with a reason.
            if (!done && plan_.errors.empty()) error(package.id + ": built-in resolver failed");
        }
    }
    collect_overlays(package, selection, skip_prepared_media);
    collect_plugins(package, selection);
    collect_resources(package, selection, skip_prepared_media);
}

// A package that is not active counts as having the feature off. An overlay that asks for the
// feature to be off therefore applies when the other package is absent.
bool Resolver::other_feature_state(const std::string& package_id, const std::string& feature_id) const {
    const auto it = active_.find(package_id);
    return it != active_.end() && feature_on(*it->second, selection_of(package_id), feature_id);
}

void Resolver::collect_overlays(const ModPackage& package, const ModSelection& selection, bool skip_prepared_media) {
    // Affects only packages with prepare entries, and of those only overlays that take their bytes
    // from a resource; overlays with a file of their own are still collected.
    const bool skip_resources = skip_prepared_media && !package.prepare.empty();
    std::vector<const ModOverlay*> overlays;
    for (const ModOverlay& o : package.overlays) {
        if (skip_resources && !o.resource.empty()) continue;
        if (!feature_on(package, selection, o.feature) || !conditions_match(package, selection, o.feature, o.conditions))
            continue;
        if (o.has_when_feature && other_feature_state(o.when_feature_package, o.when_feature_feature) != o.when_feature_enabled)
            continue;
        overlays.push_back(&o);
    }
    for (const ModOverlay* o : by_order(std::move(overlays))) {
        const std::string who = package.id + "/" + o->feature + ": ";
        std::vector<std::uint8_t> payload;
        if (o->resource.empty()) {
            std::string why;
            if (!read_file(o->file, payload, &why)) {
                error(who + why);
                continue;
            }
        } else {
            const ModResource* resource = find_resource(package, o->feature, o->resource);
            std::shared_ptr<const std::vector<std::uint8_t>> medium;
            std::string why;
            const bool loaded = resource != nullptr && load_media(package, selection, *resource, medium, why);
            // The order of the tests matters: `medium` is set only after a successful load, and
            // the subtraction cannot go below zero once the offset is known to fit. With 1000
            // bytes, offset 900 and size 200, only 100 are left and the overlay is refused.
            if (!loaded || o->resource_offset > medium->size() || o->size > medium->size() - o->resource_offset) {
                // `why` is empty when the resource was not found or the slice does not fit, since
                // only load_media fills it here.
                error(who + (why.empty() ? "overlay resource is unavailable or out of bounds" : why));
                continue;
            }
            const auto begin = medium->begin() + static_cast<std::ptrdiff_t>(o->resource_offset);
            payload.assign(begin, begin + static_cast<std::ptrdiff_t>(o->size));
        }
        // Size and digest are compared on every resolve, so a file edited after installation fails
        // the plan instead of reaching the disc. The size test comes first and spares the hash
        // when it already differs.
        if (payload.size() != o->size ||
            fingerprint_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())) != o->sha256) {
            error(who + "overlay payload changed after installation");
            continue;
        }
        plan_.overlays.push_back({o->target, o->offset, std::move(payload), o->sha256, o->expected_sha256, package.id,
                                  o->feature});
    }
}

// A plugin that is not registered in this program fails the plan, even if it is marked host_only.
void Resolver::collect_plugins(const ModPackage& package, const ModSelection& selection) {
    std::vector<const ModPlugin*> plugins;
    for (const ModPlugin& p : package.plugins)
        if (feature_on(package, selection, p.feature) && conditions_match(package, selection, p.feature, p.conditions))
            plugins.push_back(&p);
    for (const ModPlugin* p : by_order(std::move(plugins))) {
        if (mod_plugin_registered(p->id))
            plan_.plugins.push_back({p->id, package.id, p->feature, p->local_view, p->input, p->host_output, p->host_only});
        else
            error(package.id + "/" + p->feature + ": trusted plugin is unavailable: " + p->id);
    }
}

// With skip_prepared_media, a package that has prepare entries contributes no resources at all,
// including those without a digest.
void Resolver::collect_resources(const ModPackage& package, const ModSelection& selection, bool skip_prepared_media) {
    if (skip_prepared_media && !package.prepare.empty()) return;
    for (const ModResource& r : package.resources) {
        if (r.input_only || !feature_on(package, selection, r.feature) ||
            !conditions_match(package, selection, r.feature, r.conditions))
            continue;
        const std::filesystem::path path = effective_resource_path(
            package, selection, r.feature, r.id, manager_.generated_resource_default(package.id, r.feature, r.id));
        // An optional resource without a path is left out silently; a required one is an error.
        if (path.empty()) {
            if (r.required) error(package.id + "/" + r.feature + ": required resource not selected: " + r.id);
            continue;
        }
        ModResolution::Resource planned{package.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
        if (!r.sha256.empty()) {
            std::string why;
            // After a failed load the entry is still added with null data, and the error keeps the
            // plan from being handed out with it.
            if (!load_media(package, selection, r, planned.data, why))
                error(package.id + "/" + r.feature + ": " + r.id + ": " + why);
        }
        // A positive size from the manifest wins, then the count of loaded bytes; with neither the
        // size is 0.
        planned.size = r.size > 0 ? std::uint64_t(r.size) : planned.data ? planned.data->size() : 0;
        plan_.resources.push_back(std::move(planned));
    }
}

// One medium per (feature, resource) and package, however many overlays slice it.
bool Resolver::load_media(const ModPackage& package, const ModSelection& selection, const ModResource& resource,
                          std::shared_ptr<const std::vector<std::uint8_t>>& out, std::string& error) {
    const auto key = std::make_pair(resource.feature, resource.id);
    // A hit shares the bytes already loaded and does not copy them. Only successful loads are
    // stored, so a medium that failed is tried again for the next overlay that needs it.
    if (const auto it = media_cache_.find(key); it != media_cache_.end()) {
        out = it->second;
        return true;
    }
    const std::filesystem::path path = effective_resource_path(package, selection, resource.feature, resource.id, {});
    // A size of 0 or less in the manifest is passed on as 0.
    const std::uint64_t size = resource.size > 0 ? static_cast<std::uint64_t>(resource.size) : 0;
    if (!load_mod_media(path, resource.format, size, resource.sha256, out, &error)) return false;
    media_cache_.emplace(key, out);
    return true;
}

} // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool skip_prepared_media) const {
    ModResolution plan;
    try {
        Resolver(*this, plan).run(game_id, exe_sha256, disc_sha256, skip_prepared_media);
    } catch (const std::exception& e) {
        // Only the system can fail here (memory); the plan says so instead of the caller dying.
        plan.ok = false;
        plan.errors.push_back(std::string("mod resolution failed: ") + e.what());
    } catch (...) {
        plan.errors.push_back("mod resolution failed");
    }
    // An error can come after some packages were collected, so the lists may be half filled. They
    // are emptied here, while errors, diagnostics and implicit features stay to explain the
    // failure.
    if (!plan.ok) {
        plan.fingerprint.clear();
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
        plan.selections.clear();
    }
    return plan;
}

} // namespace VessikV4
