// hvmod_manifest.cpp — the package runtime's manifest.toml reader and the small routines the rest of
// the package runtime shares.
//
// The reader is a line reader for this one format, not a TOML parser: one `key = value` per line,
// `[[section]]` headers, `#` comments, and three value forms (quoted string, bare boolean, bare
// decimal integer). Manifests come from downloaded archives, so every line is checked and the first
// problem ends the read with a message that names it.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "libs/mod/hvmod.h"
#include "libs/mod/hvmod_package.h"
#include "libs/mod/hvmod_sha256.h"

namespace HolvanMod {
namespace {

// Turns manifest text into a checked Package and supplies look-up, hashing and selection helpers
// that work on packages and the Runtime. Each line loses its comment and outer blanks in
// read_manifest, then goes to a Reader as a section header or a key and value. The Reader
// remembers the current section and writes through the value parsers straight into the Package's
// newest record. Once the last line is read, final_checks applies the rules that need the whole
// package and fills in resource defaults. Failures travel back as false, with a message if the
// caller passed somewhere to put it.
enum class Section { package, target, feature, option, choice, plugin, resource };

// Returns false in every case, so a caller can store the message and fail in one return statement.
// A null `error` drops the text but still reports the failure.
bool set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// "a/b, c/d" -> entries; every item needs exactly one slash with text on both sides.
bool parse_requires(const std::string& text, std::vector<std::string>& out) {
    std::vector<std::string> items;
    size_t start = 0;
    // Runs once even for an empty text, and once more after a trailing comma. Both give an empty
    // item without a slash, so "" and "a/b," are refused.
    while (true) {
        const size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t first = item.find_first_not_of(" \t");
        // A blank item must become empty here, because find_first_not_of gives npos for it and
        // substr would throw on that position.
        item = first == std::string::npos ? std::string() : item.substr(first, item.find_last_not_of(" \t") - first + 1);
        const size_t slash = item.find('/');
        // Covers no slash, nothing before it, nothing after it, and a second slash: "ab", "/b",
        // "a/" and "a/b/c" all fail, while "a/b" passes.
        if (slash == std::string::npos || slash == 0 || slash + 1 == item.size() ||
            item.find('/', slash + 1) != std::string::npos)
            return false;
        items.push_back(std::move(item));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The list is handed over only after every item has passed, so a refused text leaves `out` as
    // it was.
    out = std::move(items);
    return true;
}

// The manifest being read: the current section and the pending plugin of a [[plugin]] section.
struct Reader {
    explicit Reader(Package& p) : pkg(p) {}
    // A reference to the caller's package: records are filled in place, so a failed read leaves
    // those already added.
    Package& pkg;
    // Reading starts in the package section and no header leads back to it, so the package's own
    // keys must stand before the first [[section]].
    Section section = Section::package;
    // Held here rather than in a Feature because the two keys may come in either order, and the
    // owning feature is known only when the section ends.
    std::string plugin_feature;
    std::string plugin_id;

    // Moves the pending plugin into its feature when a [[plugin]] section ends, either at the next
    // header or at the end of the file. With both texts empty there is nothing to store and it
    // succeeds.
    bool commit_plugin(std::string* error) {
        if (plugin_feature.empty() && plugin_id.empty()) return true;
        // Searches only the features read so far, so a feature must be declared before the
        // [[plugin]] section that names it. Options and resources are matched in final_checks
        // instead and have no such order.
        for (Feature& f : pkg.features) {
            if (f.id != plugin_feature) continue;
            // The break leaves the loop for the shared error below, so a bad plugin id and an
            // unknown feature give the same message.
            if (!valid_id(plugin_id)) break;
            f.plugins.push_back(plugin_id);
            plugin_feature.clear();
            plugin_id.clear();
            return true;
        }
        return set_error(error, "plugin has an invalid feature or id");
    }

    // Starts a new section by appending an empty record for the following keys to fill. A plugin
    // gets no record of its own, only the two pending texts.
    bool header(const std::string& name, std::string* error) {
        // The old plugin must be stored before `section` changes and the pending texts are
        // cleared, or it would be lost.
        if (section == Section::plugin && !commit_plugin(error)) return false;
        if (name == "target") {
            section = Section::target;
            pkg.targets.emplace_back();
        } else if (name == "feature") {
            section = Section::feature;
            pkg.features.emplace_back();
        } else if (name == "option") {
            section = Section::option;
            pkg.options.emplace_back();
        } else if (name == "option.choice") {
            // A choice belongs to the latest option, so one must exist before back() is called on
            // the list.
            if (pkg.options.empty()) return set_error(error, "option.choice appears before option");
            section = Section::choice;
            pkg.options.back().choices.emplace_back();
        } else if (name == "plugin") {
            section = Section::plugin;
            plugin_feature.clear();
            plugin_id.clear();
        } else if (name == "resource" || name == "external_rom") {
            // Both names lead to the same kind of record, and nothing stored tells them apart
            // afterwards.
            section = Section::resource;
            pkg.resources.emplace_back();
        } else {
            return set_error(error, "unsupported manifest section [[" + name + "]]");
        }
        return true;
    }

    // False when the key is unknown to the section or the value breaks its rule.
    bool field(const std::string& key, const std::string& value) {
        std::string text;
        // The back() calls below rely on header() having appended a record before it switched to
        // that section.
        switch (section) {
        case Section::package: {
            if (key == "format_version") {
                int64_t v = 0;
                if (!parse_int(value, v) || v != 1) return false;
                pkg.format_version = 1;
                return true;
            }
            // Picks the text member that belongs to the key, so plain text keys share one parse
            // call. A null pointer means the key needs its own rule below or is unknown.
            std::string* member = key == "id"            ? &pkg.id
                                  : key == "version"     ? &pkg.version
                                  : key == "name"        ? &pkg.name
                                  : key == "author"      ? &pkg.author
                                  : key == "description" ? &pkg.description
                                  : key == "license"     ? &pkg.license
                                                         : nullptr;
            if (member) return parse_string(value, *member);
            // The value is checked but not stored: any resolver other than "declarative" ends the
            // read.
            if (key == "resolver") return parse_string(value, text) && text == "declarative";
            // Accepted as any well-formed quoted string and then dropped, since `text` is local.
            if (key == "save_compatibility") return parse_string(value, text);
            return false;
        }
        case Section::target: {
            Target& t = pkg.targets.back();
            if (key == "game_id") return parse_string(value, t.game_id);
            if (key == "rom_sha256") return parse_string(value, t.rom_sha256);
            return false;
        }
        case Section::feature: {
            Feature& f = pkg.features.back();
            std::string* member = key == "id"            ? &f.id
                                  : key == "name"        ? &f.name
                                  : key == "description" ? &f.description
                                  : key == "group"       ? &f.group
                                                         : nullptr;
            if (member) return parse_string(value, *member);
            if (key == "requires") return parse_string(value, text) && parse_requires(text, f.requires_);
            if (key == "channel") {
                if (!parse_string(value, text) || (text != "stable" && text != "experimental" && text != "developer"))
                    return false;
                // Assigned only after the name is accepted, so a refused channel never reaches the
                // feature.
                f.channel = text;
                return true;
            }
            if (key == "default_enabled") return parse_bool(value, f.default_enabled);
            return false;
        }
        case Section::option: {
            Option& o = pkg.options.back();
            std::string* member = key == "feature"       ? &o.feature
                                  : key == "id"          ? &o.id
                                  : key == "label"       ? &o.label
                                  : key == "description" ? &o.description
                                  : key == "group"       ? &o.group
                                                         : nullptr;
            if (member) return parse_string(value, *member);
            if (key == "type") {
                if (!parse_string(value, text)) return false;
                if (text == "boolean") o.type = OptionType::boolean;
                else if (text == "choice") o.type = OptionType::choice;
                else if (text == "integer") o.type = OptionType::integer;
                else return false;
                return true;
            }
            if (key == "default") {
                // The type key may come later in the section, so the default is kept as text
                // whichever form it has. Bare values are put in one spelling, for example 007
                // becomes "7". Whether it suits the option's type is settled in final_checks.
                bool b = false;
                int64_t i = 0;
                if (parse_string(value, text)) o.default_value = text;
                else if (parse_bool(value, b)) o.default_value = b ? "true" : "false";
                else if (parse_int(value, i)) o.default_value = std::to_string(i);
                else return false;
                return true;
            }
            if (key == "min") return parse_int(value, o.min);
            if (key == "max") return parse_int(value, o.max);
            if (key == "step") return parse_int(value, o.step);
            return false;
        }
        case Section::choice: {
            Choice& c = pkg.options.back().choices.back();
            if (key == "value") return parse_string(value, c.value);
            if (key == "label") return parse_string(value, c.label);
            return false;
        }
        case Section::plugin:
            if (key == "feature") return parse_string(value, plugin_feature);
            if (key == "id") return parse_string(value, plugin_id);
            return false;
        case Section::resource: {
            Resource& r = pkg.resources.back();
            std::string* member = key == "feature"            ? &r.feature
                                  : key == "id"               ? &r.id
                                  : key == "label"            ? &r.label
                                  : key == "description"      ? &r.description
                                  : key == "format"           ? &r.format
                                  : key == "sha256"           ? &r.sha256
                                  : key == "file_patterns"    ? &r.file_patterns
                                  : key == "file_description" ? &r.file_description
                                                              : nullptr;
            if (member) return parse_string(value, *member);
            if (key == "size") {
                int64_t v = 0;
                // A declared size must be at least 1, so zero and negative sizes end the read.
                if (!parse_int(value, v) || v < 1) return false;
                r.size = v;
                return true;
            }
            if (key == "required") return parse_bool(value, r.required);
            return false;
        }
        }
        return false;
    }
};

// Holds the rules that cannot be judged line by line, because keys may come in any order and
// records refer to each other. The package is not const, since missing resource texts are filled
// in here.
bool final_checks(Package& pkg, std::string* error) {
    if (pkg.format_version != 1 || !valid_id(pkg.id) || !valid_id(pkg.version) || pkg.name.empty() ||
        pkg.targets.empty() || pkg.features.empty())
        return set_error(error, "manifest is missing required package fields");
    // The digest must already be in lower case; it is refused rather than converted.
    for (const Target& t : pkg.targets)
        if (t.game_id.empty() || !lower_hex_digest(t.rom_sha256)) return set_error(error, "manifest has an invalid target");
    // insert().second is false for an id already in the set, which is how duplicates are found.
    std::set<std::string> features;
    for (const Feature& f : pkg.features)
        if (!valid_id(f.id) || f.name.empty() || !features.insert(f.id).second)
            return set_error(error, "manifest has an invalid or duplicate feature");
    // Option ids need to be unique only within their feature, hence the pair as key.
    std::set<std::pair<std::string, std::string>> seen;
    for (const Option& o : pkg.options) {
        // Stays empty unless validate_option_value, the last test in the chain, is reached and
        // fails. Its more exact message is then used instead of the general one.
        std::string message;
        if (!find_feature(pkg, o.feature) || !valid_id(o.id) || o.label.empty() || !seen.insert({o.feature, o.id}).second ||
            !validate_option_value(o, o.default_value, &message))
            return set_error(error, message.empty() ? "manifest has an invalid option" : message);
        if (o.type == OptionType::choice) {
            bool ok = !o.choices.empty();
            // Every choice needs both a value and a label; one incomplete choice refuses the whole
            // option.
            for (const Choice& c : o.choices) ok = ok && !c.value.empty() && !c.label.empty();
            if (!ok) return set_error(error, "choice option has no valid choices");
        }
    }
    // The set is reused for resources, so a resource may have the same id as an option of the same
    // feature.
    seen.clear();
    for (Resource& r : pkg.resources) {
        if (!find_feature(pkg, r.feature) || !valid_id(r.id) || r.label.empty() || !seen.insert({r.feature, r.id}).second)
            return set_error(error, "manifest has an invalid resource");
        if (!r.sha256.empty() && !lower_hex_digest(r.sha256))
            return set_error(error, "manifest has an invalid resource sha256");
        // An empty format counts as a file. The directory spellings are left to
        // resource_is_directory, so a new one needs adding only there.
        if (!r.format.empty() && r.format != "file" && !resource_is_directory(r))
            return set_error(error, "resource format must be file or directory");
        if (resource_is_directory(r)) {
            // A digest describes the bytes of one file, so it has no meaning for a folder.
            if (!r.sha256.empty()) return set_error(error, "directory resources cannot declare a file hash");
        } else {
            // These fallbacks apply to file resources only; directory resources keep whatever the
            // manifest gave.
            if (r.file_patterns.empty()) r.file_patterns = "*";
            if (r.file_description.empty()) r.file_description = "Owner resource";
        }
    }
    return true;
}

}  // namespace

bool read_manifest(const std::filesystem::path& path, Package& out, std::string* error) {
    // Binary mode leaves the carriage return of CRLF files in each line, and trim() removes it
    // with the other blanks.
    std::ifstream in(path, std::ios::binary);
    if (!in) return set_error(error, "cannot open manifest: " + path_utf8(path));
    Reader reader(out);
    std::string line;
    // Counts every line, blank and comment lines included, so the number in a message matches a
    // text editor.
    uint64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The comment goes first, so that blanks standing before the '#' are trimmed too.
        const std::string text = trim(cut_comment(line));
        if (text.empty()) continue;
        // The length test keeps size() - 4 from wrapping around. For "[[feature]]", 11 characters
        // long, the name is the 7 characters from position 2; "[[]]" gives an empty name, which
        // header() refuses.
        if (text.size() >= 4 && text.compare(0, 2, "[[") == 0 && text.compare(text.size() - 2, 2, "]]") == 0) {
            if (!reader.header(trim(text.substr(2, text.size() - 4)), error)) return false;
            continue;
        }
        // Splits at the first '=', so a value may itself contain more of them.
        const size_t eq = text.find('=');
        if (eq == std::string::npos) return set_error(error, "invalid manifest line " + std::to_string(number));
        const std::string key = trim(text.substr(0, eq));
        if (!reader.field(key, trim(text.substr(eq + 1))))
            return set_error(error,
                             "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(number));
    }
    // No header follows the last section, so a plugin still pending at the end of the file is
    // stored here.
    if (reader.section == Section::plugin && !reader.commit_plugin(error)) return false;
    return final_checks(out, error);
}

std::string path_utf8(const std::filesystem::path& path) {
    // u8string gives UTF-8 on every platform but with char8_t elements in C++20, so the bytes are
    // copied into an ordinary string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string cut_comment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (quoted && line[i] == '\\') ++i;
        else if (!quoted && line[i] == '#') return line.substr(0, i);
    }
    return line;
}

bool parse_string(const std::string& value, std::string& out) {
    // `out` is emptied before `value` is read, so the two must not be the same string.
    out.clear();
    const std::string v = trim(value);
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    std::string text;
    // Runs between the two quotes. The result is built in a separate text, so a bad escape found
    // midway leaves `out` empty rather than half filled.
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] != '\\') {
            text += v[i];
            continue;
        }
        if (i + 2 >= v.size()) return false; // the backslash stands before the closing quote
        switch (v[++i]) {
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: return false;
        }
    }
    out = std::move(text);
    return true;
}

bool parse_bool(const std::string& value, bool& out) {
    const std::string v = trim(value);
    if (v == "true") out = true;
    else if (v == "false") out = false;
    else return false;
    return true;
}

bool parse_int(const std::string& value, int64_t& out) {
    const std::string v = trim(value);
    if (v.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // The whole text must be used up: "12x" and "1_000" stop early and are refused, as is a lone
    // sign, where no digits are read.
    if (errno != 0 || end != v.c_str() + v.size()) return false;
    out = n;
    return true;
}

// isspace is undefined for negative values, so the cast is needed for UTF-8 bytes where char is
// signed. A text of blanks only comes back empty.
std::string trim(std::string text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// Writes the same five escapes that parse_string accepts; a new one has to be added on both sides
// to keep the round trip.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

bool lower_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The pointer refers into `pkg` itself, so it must not be kept once the package is gone or its
// feature list has changed.
const Feature* find_feature(const Package& pkg, const std::string& id) {
    for (const Feature& f : pkg.features)
        if (f.id == id) return &f;
    return nullptr;
}

// Null when the package is not installed at all. A chosen version that is no longer installed
// falls through to the last map entry; the order is that of text, so "1.9" comes after "1.10".
const Package* selected_package(const Runtime& rt, const std::string& package_id) {
    const auto found = rt.packages.find(package_id);
    if (found == rt.packages.end() || found->second.empty()) return nullptr;
    const auto sel = rt.selections.find(package_id);
    if (sel != rt.selections.end() && !sel->second.version.empty()) {
        const auto chosen = found->second.find(sel->second.version);
        if (chosen != found->second.end()) return &chosen->second;
    }
    return &found->second.rbegin()->second;
}

bool resource_is_directory(const Resource& r) { return r.format == "directory" || r.format == "folder"; }

// Used for manifest defaults by final_checks. The message starts with the option's label, and
// integer options leave the switch for the range test below.
bool validate_option_value(const Option& option, const std::string& value, std::string* error) {
    switch (option.type) {
    case OptionType::boolean:
        if (value == "true" || value == "false") return true;
        return set_error(error, option.label + " must be true or false");
    case OptionType::choice:
        for (const Choice& c : option.choices)
            if (c.value == value) return true;
        return set_error(error, option.label + " has an unknown choice");
    case OptionType::integer: break;
    }
    int64_t v = 0;
    // The order matters: v >= min makes the unsigned difference the true distance, even where a
    // signed subtraction would overflow, and step >= 1 rules out division by zero. With min -10
    // and step 5, the value 5 is 15 away and passes, while 7 is 17 away, leaves 2 and fails.
    if (parse_int(value, v) && v >= option.min && v <= option.max && option.step >= 1 &&
        (static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min)) % static_cast<uint64_t>(option.step) == 0)
        return true;
    return set_error(error, option.label + " is outside its allowed range");
}

bool sha256_file(const std::filesystem::path& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return set_error(error, "Cannot read original image or resource");
    hvmod_sha256_ctx ctx;
    hvmod_sha256_init(&ctx);
    // Hashing goes through a 64 KiB buffer, so memory use does not grow with the file.
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail state, yet its bytes still count,
        // so they are hashed before the loop tests the stream again.
        const std::streamsize got = in.gcount();
        if (got > 0) hvmod_sha256_update(&ctx, buffer.data(), static_cast<uint64_t>(got));
    }
    // The loop ends on any failure; only the end-of-file flag without a bad stream means the whole
    // file was hashed.
    if (in.bad() || !in.eof()) return set_error(error, "Original image or resource read failed");
    uint8_t digest[32];
    hvmod_sha256_final(&ctx, digest);
    static const char* hex = "0123456789abcdef";
    out.clear();
    for (uint8_t b : digest) {
        // High half first, in lower case, which is the form lower_hex_digest expects: byte 0xAF
        // becomes "af".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return true;
}

// Both index operations insert missing records, so even a look-up through here changes the
// runtime. A version already recorded is kept, even when it differs from the one in `pkg`.
FeatureSelection& feature_selection(Runtime& rt, const Package& pkg, const std::string& feature_id) {
    PackageSelection& sel = rt.selections[pkg.id];
    if (sel.version.empty()) sel.version = pkg.version;
    return sel.features[feature_id];
}

std::string resource_path(Runtime& rt, const Package& pkg, const Feature& feature, const std::string& resource_id) {
    const FeatureSelection& fs = feature_selection(rt, pkg, feature.id);
    // Uses find rather than indexing, so asking for a resource without a choice adds no empty
    // entry, although the feature's record itself may just have been created.
    const auto found = fs.resources.find(resource_id);
    return found == fs.resources.end() ? std::string() : found->second;
}

}  // namespace HolvanMod
