// hashed_pack_create.cpp — creation of a Hashed-layout pack (see hashed_pack.h): the scan of its
// replacements folder, the index of entries, config.yaml with its options and aliases, and the
// object's destruction.
//
// A pack is outside input. Every bound is fixed (folder entries visited, candidate images, entries,
// config.yaml size and line length, nesting depth); a file or alias whose path leaves the pack
// folder, through "..", a root or a link, is skipped with a note. Creation runs on the caller's
// thread; once it returns the index never changes, so matching and decoding read it without a lock.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace hashed_pack {
namespace {

// Passing the visited, file or entry limit makes creation fail with an error. The depth and
// config.yaml limits are milder: they leave a note and the pack is built without the refused part.
constexpr uint64_t kMaxVisited = 1048576;
constexpr size_t kMaxFiles = 262144;
constexpr size_t kMaxEntries = 262144;
constexpr int kMaxDepth = 16;
constexpr uint64_t kMaxConfigBytes = 1048576;
constexpr size_t kMaxConfigLine = 4096;

// A creation failure with the message the caller receives.
struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts a null or zero-sized buffer and cuts a long message to fit, still terminated. The "%s"
// matters because messages can carry text from the system, where a percent sign must not act as a
// format.
void put(char* err, size_t err_size, const char* message) {
    if (err && err_size) std::snprintf(err, err_size, "%s", message);
}

// Folds only A to Z, independent of the locale, so the other bytes of a UTF-8 name must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Whether `path` (existing) resolves, links followed, to a place inside `folder` (canonical).
bool inside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    // An empty folder has to be refused here: the loop below would have nothing to compare and
    // would accept every path. It also covers a `path` that does not exist, since canonical fails
    // on it.
    if (ec || folder.empty()) return false;
    // Compares whole path components, not characters, so "/a/pack2/x.png" is not taken to be
    // inside "/a/pack".
    auto f = folder.begin(), p = real.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == real.end() || *f != *p) return false;
    return true;
}

// Files one image under its key, both in `entry_names` and in the index that fits its kind. The
// name comes from the parsed key, so file names that differ only in hex case or leading zeros meet
// in the same entry.
void add_entry(HashedTexturePack& pack, const HashedTextureKey& key, const std::string& file) {
    std::string name = stem(key);
    if (auto it = pack.entry_names.find(name); it != pack.entry_names.end()) {
        Entry& first = pack.entries[it->second];
        // Counts keys, not files: three files with one key raise the count once. The first file
        // keeps its place in the index and the later paths are dropped, but the entry is marked
        // for good.
        if (!first.ambiguous) ++pack.ambiguous_count;
        first.ambiguous = true;
        return;
    }
    if (pack.entries.size() >= kMaxEntries) throw CreateError("texture replacement entry limit (262144) exceeded");
    // The position is stored in the indexes before the entry is appended, so nothing may be added
    // to `entries` between here and the push_back at the end. An exception on the way leaves them
    // out of step, which is harmless only because creation then deletes the pack.
    const uint32_t position = uint32_t(pack.entries.size());
    pack.entry_names.emplace(std::move(name), position);
    if (key.texture_page) {
        // Packs the four 16-bit values into one map key without overlap: offset (64, 0) with size
        // 128x256 gives 0x0040000000800100. Entries that replace the same area thus share one
        // PageRegion and are told apart inside it by texture hash.
        const uint64_t region = (uint64_t(key.offset_x) << 48) | (uint64_t(key.offset_y) << 32) |
                                (uint64_t(key.width) << 16) | uint64_t(key.height);
        auto [it, fresh] = pack.page_index[key.mode].try_emplace(region);
        if (fresh) it->second = PageRegion{key.offset_x, key.offset_y, key.width, key.height, {}};
        it->second.by_hash[key.texture_hash].push_back(position);
    } else {
        pack.upload_index[key.mode].add(key.texture_hash, position);
    }
    pack.entries.push_back(Entry{key, file, false});
}

// The match is case-sensitive. Files without one of these prefixes are passed over without a note,
// so unrelated files may lie in the folder.
bool candidate_prefix(std::string_view name) {
    return name.starts_with("texupload-") || name.starts_with("texpage-") || name.starts_with("vram-write-");
}

// Only collects paths; parsing the names and adding entries is left to build(), which sorts the
// list first. Errors of the file system end creation, while unusable files are noted and skipped.
void scan(HashedTexturePack& pack, const fs::path& pack_real, std::vector<fs::path>& files) {
    std::error_code ec;
    fs::recursive_directory_iterator it(pack.replacements_dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
    uint64_t visited = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
        if (++visited > kMaxVisited) throw CreateError("texture replacement directory scan limit exceeded");
        const fs::directory_entry& e = *it;
        // Entries directly in the replacements folder have depth 0. A file at depth 16 is still
        // considered, but a folder at that depth is not entered.
        if (it.depth() >= kMaxDepth) {
            note(pack, "replacement nesting exceeds 16 levels");
            if (e.is_directory(ec) && !e.is_symlink(ec)) it.disable_recursion_pending();
        }
        fs::file_status st = e.symlink_status(ec);
        if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
        const bool link = fs::is_symlink(st);
        // For a link the type of its target decides. A dangling link reports that nothing exists,
        // which is cleared so that the regular-file test below skips it; other errors end the
        // scan.
        if (link || st.type() == fs::file_type::unknown || st.type() == fs::file_type::none) {
            st = e.status(ec);
            if (ec && ec != std::errc::no_such_file_or_directory)
                throw CreateError("cannot scan replacement directory: " + ec.message());
            ec.clear();
        }
        if (!fs::is_regular_file(st)) continue;
        const std::string name = platform_path_to_utf8(e.path().filename());
        if (!candidate_prefix(name)) continue;
        if (!image_extension(name)) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        // A link may point anywhere; only what lies inside the pack folder is read.
        if (link && !inside(pack_real, e.path())) {
            note(pack, "replacement link leaves the pack folder");
            continue;
        }
        if (files.size() >= kMaxFiles) throw CreateError("texture replacement file limit (262144) exceeded");
        files.push_back(e.path());
    }
    // A failed increment can leave the iterator at its end, which stops the loop before the check
    // inside it runs. Without this test a partly read folder would pass for a complete one.
    if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
}

// Leaves `out` untouched for an unknown word, so the option keeps the value it had.
bool parse_bool(std::string value, bool& out) {
    for (char& c : value)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (value == "true" || value == "1" || value == "yes" || value == "on") {
        out = true;
        return true;
    }
    if (value == "false" || value == "0" || value == "no" || value == "off") {
        out = false;
        return true;
    }
    return false;
}

// Applies one top-level option; false for a key that names none.
bool apply_option(HashedTexturePack& pack, const std::string& key, const std::string& value) {
    HashedTexturePackConfig& o = pack.options;
    struct U16 {
        const char* name;
        uint16_t* field;
    };
    const U16 ints[] = {{"MaxVRAMWriteSplits", &o.MaxVRAMWriteSplits},
                        {"MaxVRAMWriteCoalesceWidth", &o.MaxVRAMWriteCoalesceWidth},
                        {"MaxVRAMWriteCoalesceHeight", &o.MaxVRAMWriteCoalesceHeight},
                        {"DumpTextureWidthThreshold", &o.DumpTextureWidthThreshold},
                        {"DumpTextureHeightThreshold", &o.DumpTextureHeightThreshold},
                        {"DumpVRAMWriteWidthThreshold", &o.DumpVRAMWriteWidthThreshold},
                        {"DumpVRAMWriteHeightThreshold", &o.DumpVRAMWriteHeightThreshold}};
    for (const U16& i : ints)
        if (key == i.name) {
            // A known option with a bad value still returns true; returning false would make
            // read_config add a second note calling the option unsupported.
            if (!number16(value, *i.field)) note(pack, "invalid config.yaml integer: " + key);
            return true;
        }
    struct Bool {
        const char* name;
        bool* field;
    };
    const Bool bools[] = {{"DumpTexturePages", &o.DumpTexturePages},
                          {"DumpFullTexturePages", &o.DumpFullTexturePages},
                          {"DumpTextureForceAlphaChannel", &o.DumpTextureForceAlphaChannel},
                          {"DumpVRAMWriteForceAlphaChannel", &o.DumpVRAMWriteForceAlphaChannel},
                          {"DumpC16Textures", &o.DumpC16Textures},
                          {"ReducePaletteRange", &o.ReducePaletteRange},
                          {"ConvertCopiesToWrites", &o.ConvertCopiesToWrites},
                          {"ReplacementScaleLinearFilter", &o.ReplacementScaleLinearFilter}};
    for (const Bool& b : bools)
        if (key == b.name) {
            if (!parse_bool(value, *b.field)) note(pack, "invalid config.yaml boolean: " + key);
            return true;
        }
    // Both size limits are given in MiB and stored in bytes, capped at 64 MiB: a value of 100 is
    // stored as 64 << 20 = 67108864. The entry limit is a plain count capped at 4096. Values that
    // do not fit 32 bits are refused with a note instead of being capped.
    uint64_t* limit = key == "MaxHashCacheEntries"             ? &pack.hash_cache_entries
                      : key == "MaxHashCacheVRAMUsageMB"       ? &pack.snapshot_budget
                      : key == "MaxReplacementCacheVRAMUsage" ? &pack.worker.decode_budget
                                                                : nullptr;
    if (!limit) return false;
    uint64_t v;
    if (!number(value, v, 10) || v > 0xFFFFFFFFull) {
        note(pack, "invalid config.yaml cache limit: " + key);
        return true;
    }
    *limit = limit == &pack.hash_cache_entries ? std::min<uint64_t>(v, 4096) : std::min<uint64_t>(v, 64) << 20;
    return true;
}

// The image an alias names, relative to the replacements folder; false (with its note) when refused.
bool alias_target(HashedTexturePack& pack, const fs::path& pack_real, const std::string& text, fs::path& out) {
    const fs::path rel = platform_path_from_utf8(text);
    bool climbs = false;
    // Tests whole components, so "a..b.png" is allowed, while "sub/../x.png" is refused even
    // though it would stay inside the folder.
    for (const fs::path& part : rel) climbs |= part == "..";
    // The root name is tested apart from the root directory because a Windows path such as
    // "C:x.png" has the first without the second, and joining it would discard the replacements
    // folder.
    if (text.empty() || rel.has_root_name() || rel.has_root_directory() || climbs || !image_extension(text)) {
        note(pack, "unsupported alias path");
        return false;
    }
    out = pack.replacements_dir / rel;
    std::error_code ec;
    if (!fs::is_regular_file(out, ec)) {
        note(pack, "alias target missing");
        return false;
    }
    // The tests on the text cannot see links, so the resolved place is checked too. This comes
    // after the existence test because resolving needs an existing file.
    if (!inside(pack_real, out)) {
        note(pack, "unsupported alias path");
        return false;
    }
    return true;
}

// Reads a small line-based subset of YAML: top-level "key: value" options, and indented lines that
// count only below "Aliases". A bad line costs a note, not the pack.
void read_config(HashedTexturePack& pack, const fs::path& root, const fs::path& pack_real) {
    const fs::path path = root / "config.yaml";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxConfigBytes) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The views point into `text`, which must stay alive and unchanged while the lines are used.
    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        lines.push_back(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
    }
    bool aliases = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view raw = lines[i];
        // Both forms are needed: the trimmed line is parsed, while the raw one still shows the
        // indentation that marks a nested line. A line that is not empty after trimming guarantees
        // that raw[0] exists below.
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (raw.size() > kMaxConfigLine) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        // Splits at the first colon, so a value may contain further colons.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(std::string_view(line).substr(0, colon));
        const std::string value = unquote(std::string_view(line).substr(colon + 1));
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!aliases) {
                note(pack, "unsupported nested config.yaml option: " + key);
                continue;
            }
            HashedTextureKey k{};
            if (!hashed_texture_parse_name(key.c_str(), &k)) {
                note(pack, "invalid alias key");
                continue;
            }
            std::string target = value;
            // These are YAML block markers, meaning that the path stands on the following line.
            // Only one such line is taken.
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                if (i + 1 >= lines.size()) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                // Advancing `i` consumes the path line, so the outer loop does not parse it as an
                // alias of its own.
                const std::string_view next = lines[++i];
                const size_t first = next.find_first_not_of(" \t");
                if (first != std::string_view::npos && first < 4) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                target = trim(next);
            }
            fs::path file;
            if (!alias_target(pack, pack_real, target, file)) continue;
            // An image file named by the same key, or an earlier alias for it, wins silently.
            // Calling add_entry instead would mark that entry ambiguous.
            if (pack.entry_names.count(stem(k))) continue;
            add_entry(pack, k, platform_path_to_utf8(file));
            continue;
        }
        // Each top-level key opens or closes the alias section, while blank lines and comments
        // leave it as it is.
        aliases = key == "Aliases";
        if (aliases) continue;
        if (!apply_option(pack, key, value)) note(pack, "unsupported config.yaml option: " + key);
    }
}

void build(HashedTexturePack& pack, const char* root_text) {
    std::error_code ec;
    fs::path root = fs::absolute(platform_path_from_utf8(root_text), ec);
    if (ec) throw CreateError("texture pack root is not a directory");
    root = root.lexically_normal();
    // A trailing slash leaves an empty last component: "packs/foo/" becomes "packs/foo", so that
    // the name test below sees "foo". The root of a drive has no parent to fall back on and is
    // kept.
    if (!root.has_filename() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
    const fs::file_status st = fs::status(root, ec);
    // A root that does not exist is accepted and yields a pack without replacements; only
    // something present that is not a directory is refused.
    if ((ec && ec != std::errc::no_such_file_or_directory) || (fs::exists(st) && !fs::is_directory(st)))
        throw CreateError("texture pack root is not a directory");
    // The caller may name the replacements folder itself. "packs/foo/Replacements" then gives the
    // root "packs/foo", so config.yaml and dumps are looked for beside that folder, not in it.
    if (ascii_iequal(platform_path_to_utf8(root.filename()), "replacements")) {
        pack.replacements_dir = root;
        root = root.parent_path();
    } else {
        pack.replacements_dir = root / "replacements";
    }
    pack.root = platform_path_to_utf8(root);
    pack.dumps_dir = root / "dumps";
    // The weak form also works for a root that does not exist. On failure the path is empty, and
    // inside() then refuses every link and alias.
    const fs::path pack_real = fs::weakly_canonical(root, ec);

    std::vector<fs::path> files;
    ec.clear();
    const fs::file_status rs = fs::status(pack.replacements_dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw CreateError("cannot inspect replacement directory: " + ec.message());
    if (fs::is_directory(rs)) scan(pack, pack_real, files);
    // Directory order is unspecified. Sorting makes the entry numbers, and which of several files
    // with one key is kept, the same for the same set of paths.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        HashedTextureKey key{};
        if (hashed_texture_parse_name(platform_path_to_utf8(f.filename()).c_str(), &key))
            add_entry(pack, key, platform_path_to_utf8(f));
        else
            note(pack, "invalid or unsupported replacement filename");
    }
    // Has to follow the files, since aliases give way to entries already present.
    read_config(pack, root, pack_real);
}

}  // namespace

// A hash table with open addressing: each used slot leads to the list of positions filed under its
// hash. A slot's `list` is the list's number plus one, so 0 marks a free slot.
void PositionIndex::add(uint64_t hash, uint32_t position) {
    // With 16 slots the table takes 8 lists; the next call doubles it to 32, even if its hash is
    // already filed. The free slots left over are what ends the probing loops.
    if (2 * (lists.size() + 1) > slots.size()) {
        // Doubles the table (from 16 slots) and files every list again, keeping it at most half full.
        std::vector<Slot> grown(slots.empty() ? 16 : slots.size() * 2);
        // The size is always a power of two, so the mask replaces a modulo and the probe wraps
        // from the last slot to the first.
        const size_t mask = grown.size() - 1;
        for (const Slot& old : slots) {
            if (!old.list) continue;
            size_t i = spread(old.hash) & mask;
            while (grown[i].list) i = (i + 1) & mask;
            grown[i] = old;
        }
        slots = std::move(grown);
    }
    const size_t mask = slots.size() - 1;
    size_t i = spread(hash) & mask;
    while (slots[i].list && slots[i].hash != hash) i = (i + 1) & mask;
    if (!slots[i].list) {
        lists.emplace_back();
        // The new list is appended first, so lists.size() is already its number counted from one.
        slots[i] = Slot{hash, uint32_t(lists.size())};
    }
    lists[slots[i].list - 1].push_back(position);
}

}  // namespace hashed_pack

using namespace hashed_pack;

HashedTexturePack::~HashedTexturePack() {
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        // Set under the mutex so that a worker about to wait cannot miss both the flag and the
        // wake-up. The join must finish before the members the thread uses are destroyed.
        worker.stopping = true;
    }
    worker.wake.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
}

extern "C" {

int hashed_texture_pack_create(const char* root, HashedTexturePack** out_pack, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    // The outputs are cleared before anything can fail, so a caller sees a null pack after each
    // failure.
    if (out_pack) *out_pack = nullptr;
    if (!out_pack || !root || !*root) {
        put(err, err_size, "texture pack root is unset");
        return 0;
    }
    HashedTexturePack* pack = nullptr;
    // No exception may cross the C interface, so each one becomes a message and a 0. bad_alloc is
    // caught first because it also derives from std::exception.
    try {
        pack = new HashedTexturePack;
        build(*pack, root);
        *out_pack = pack;
        return 1;
    } catch (const std::bad_alloc&) {
        put(err, err_size, "texture pack allocation failed");
    } catch (const std::exception& e) {
        put(err, err_size, e.what());
    } catch (...) {
        put(err, err_size, "texture pack allocation failed");
    }
    // Frees a half-built pack, or does nothing when the allocation itself failed.
    delete pack;
    return 0;
}

void hashed_texture_pack_destroy(HashedTexturePack* pack) {
    if (!pack) return;
    // Must run while the pack is still whole, as pending dumps are written from it. The null
    // buffer means a write error is not reported.
    hashed_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}

}  // extern "C"
