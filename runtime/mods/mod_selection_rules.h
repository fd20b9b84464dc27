// Private to the package store: the rules over one package and its selection that the catalog,
// the state file, the setters, removal and resource lookups share.
#pragma once

#include <set>
#include <string>

#include "runtime/mods/mod_package_manager.h"

namespace VessikV4::mod_rules {

using Catalog = std::map<std::string, std::map<std::string, ModPackage>>;

// The installed version the selection picks: the pinned version exactly, or else the highest
// version (the earliest text among equal ones); null when none.
const ModPackage* find_selected(const Catalog& catalog, const std::string& package_id, const ModSelection& selection);
// The "legacy" feature follows the selection's `enabled`; any other its explicit choice, else its default.
bool is_feature_enabled(const ModSelection& selection, const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions);
// Whether the package has exactly one feature and it is the implicit "legacy" one.
bool legacy_style(const ModPackage& package);

// Switches on, inside the package, what the `requires_feature` constraints of `feature_id` need
// (recursively). False with "<feature>: has an invalid feature requirement" for a missing target.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& in_progress, std::string* error);
// Switches off, until nothing changes, every enabled feature whose `requires_feature` constraint fails.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error);
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message);

// The chosen, shipped or fallback path of a resource (see feature_resource_path).
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id,
                                              const std::filesystem::path& fallback);
// The candidate's canonical form when, links resolved, it lies inside `base`; else empty.
std::filesystem::path canonical_contained_path(const std::filesystem::path& base, const std::filesystem::path& candidate);

} // namespace VessikV4::mod_rules
