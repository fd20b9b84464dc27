// hvmod_runtime.h — the records of the shared mod library's context: the transaction's bound plan
// and the package runtime's catalog, the player's choices, validation results and plugins.
//
// Records own their members by value. All maps order their UTF-8 keys byte-wise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace HolvanMod {

using PluginFunction = void (*)();

struct Target {
    std::string game_id;
    std::string rom_sha256; // 64 lowercase hex digits
};

struct Feature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    std::string channel = "stable"; // stable, experimental or developer
    std::vector<std::string> plugins;
    std::vector<std::string> requires_; // "package/feature" entries (`requires` is a keyword)
};

struct Choice {
    std::string value;
    std::string label;
};

enum class OptionType { boolean = 0, choice = 1, integer = 2 };

struct Option {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    OptionType type = OptionType::boolean;
    std::string default_value = "false"; // the manifest key `default`
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<Choice> choices;
};

struct Resource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format; // empty or "file"; "directory" or "folder"
    std::string sha256;
    std::string file_patterns;
    std::string file_description;
    int64_t size = 0; // 0: not declared
    bool required = true;
};

// One installed version of a package.
struct Package {
    int format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path root; // the version folder; set by the catalog
    std::vector<Target> targets;
    std::vector<Feature> features;
    std::vector<Option> options;
    std::vector<Resource> resources;
};

struct Diagnostic {
    std::string package_id;
    std::string feature_id;
    std::string conflict_package_id;
    std::string conflict_feature_id;
    std::string key;
    std::string message;
};

struct ResolvedPlugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    PluginFunction activate = nullptr;
    std::map<std::string, std::string> options;
    std::filesystem::path root;
    std::map<std::string, std::string> resources;
};

struct Validation {
    bool valid = true;
    std::vector<Diagnostic> diagnostics;
    std::vector<ResolvedPlugin> plugins;
};

struct FeatureSelection {
    bool enabled = false;
    bool enabled_set = false; // while false the feature's default applies
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> resources; // empty path: not chosen
};

struct PackageSelection {
    std::string version; // empty: not chosen
    std::map<std::string, FeatureSelection> features;
};

struct RegisteredPlugin {
    PluginFunction activate = nullptr;
    std::string exclusive;
};

// The context record behind an `hvmod_context`. The transaction's plan binding writes
// `target_game_id`, `target_rom_sha256`, `committed` and `identity`.
struct Runtime {
    std::map<std::string, RegisteredPlugin> registered_plugins; // survives re-initialisation
    std::vector<PluginFunction> reset_callbacks;                // survives re-initialisation
    std::vector<PluginFunction> frame_callbacks;
    std::filesystem::path root;
    std::string target_game_id;
    std::string target_rom_sha256;
    std::map<std::string, std::map<std::string, Package>> packages; // id -> version -> package
    std::map<std::string, PackageSelection> selections;
    bool valid = true;
    std::vector<Diagnostic> diagnostics;
    std::vector<ResolvedPlugin> plugins;
    bool committed_valid = true;
    std::vector<Diagnostic> committed_diagnostics;
    std::vector<ResolvedPlugin> committed_plugins;
    std::string error; // last error text, empty after a success
    bool initialized = false;
    bool committed = false;
    uint8_t identity[32] = {};
    const ResolvedPlugin* current_plugin = nullptr; // only while its activation function runs
};

}  // namespace HolvanMod
