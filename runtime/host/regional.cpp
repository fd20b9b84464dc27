// regional.cpp — regional profile selection (see regional.h).
#include "runtime/host/regional.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "runtime/config/atomic_file.h"
#include "runtime/core/psx_sha256_file.h"
#include "runtime/devices/disc_identity.h"
#include "runtime/devices/disc_path.h"
#include "runtime/platform/path.h"
#include "runtime/platform/relaunch.h"

namespace fs = std::filesystem;

namespace VessikV4::regional {

// load fills this list and the folder and executable paths below; the other functions read them.
// identify returns pointers into the vector and picked keeps one for handoff, so the list must not
// be reloaded between those two calls. An empty list means no catalogue applies.
std::vector<Profile> profiles;
fs::path root;
fs::path self;
bool disc_selection_locked = false;
std::vector<std::string> launch_flags;
std::string selected_disc;

namespace {

const Profile* s_pending = nullptr;
std::string s_pending_disc;

// Falls back to the path as given when it cannot be resolved, so callers get a usable path and no
// exception.
fs::path weak(const fs::path& p) {
    std::error_code ec;
    fs::path w = fs::weakly_canonical(p, ec);
    return ec ? p : w;
}

// Equal spellings match even when the file does not exist. Otherwise the file system decides, so
// two links to one executable match, and a lookup error counts as different.
bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool is_self(const Profile& p) { return same_file(p.backend, self); }

// The path is recorded and passed to another process, where a relative one could be read against a
// different working folder. Normalising is textual: "a/../b" becomes "b" and links are not
// resolved.
std::string normalized_absolute(const std::string& disc) {
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(disc), ec);
    if (ec) a = fs::path(disc);
    return a.lexically_normal().string();
}

// Lowercase digits, and identify compares the text exactly, so a catalogue hash in uppercase never
// matches.
std::string hex(const uint8_t* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += k[d[i] >> 4], s += k[d[i] & 15];
    return s;
}

fs::path selection_file() { return root / "europe-selection.toml"; }

void print_profile(const Profile& p) {
    std::printf("regional profile=%s backend=%s\n", p.id.c_str(), p.backend.filename().string().c_str());
}

}  // namespace

void reset() {
    profiles.clear();
    root.clear();
    self.clear();
    disc_selection_locked = false;
    launch_flags.clear();
    selected_disc.clear();
    s_pending = nullptr;
    s_pending_disc.clear();
}

void load(const char* argv0) {
    std::error_code ec;
    self = weak(fs::absolute(fs::path(argv0 ? argv0 : ""), ec));
    // The path reported by the platform wins over argv[0], which may be a bare name that was found
    // through the search path.
    if (fs::path exe = platform_executable_path(); !exe.empty()) self = weak(exe);
    profiles.clear();
    root.clear();

    fs::path folder = self.parent_path(), found;
    // Four folders are tried: the executable's own and three above it. The file-system root is its
    // own parent, which ends the walk early.
    for (int i = 0; i < 4 && !folder.empty(); ++i) {
        const fs::path candidate = folder / "regional-launch.toml";
        if (fs::is_regular_file(candidate, ec)) {
            found = candidate;
            break;
        }
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    if (found.empty()) return;
    root = weak(found.parent_path());
    const toml::value doc = toml::parse(found.string());
    disc_selection_locked = false;
    if (doc.is_table() && doc.contains("disc_selection_locked") && doc.at("disc_selection_locked").is_boolean())
        disc_selection_locked = doc.at("disc_selection_locked").as_boolean();
    // Profiles are collected here and moved into place after the last check, so a bad catalogue
    // throws with the public list still empty.
    std::vector<Profile> out;
    for (const toml::value& t : toml::find(doc, "profile").as_array()) {
        Profile p;
        p.id = toml::find<std::string>(t, "id");
        p.sha256 = toml::find<std::string>(t, "sha256");
        p.size = toml::find<int64_t>(t, "size");
        const fs::path backend(toml::find<std::string>(t, "backend"));
        // Tested before joining, because appending an absolute path to root would discard root.
        if (backend.empty() || (backend.has_root_name() && backend.has_root_directory()) || backend.is_absolute())
            throw std::runtime_error("Profile backend must be relative");
        const fs::path full = weak(root / backend);
        // Checked after links and ".." are resolved. With root /pkg, a backend "../x" resolves to
        // /x, whose relative form starts with ".." and is refused.
        const fs::path rel = full.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("Profile backend escapes package");
        if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
        for (const Profile& q : out)
            if (q.id == p.id || same_file(q.backend, full)) throw std::runtime_error("Duplicate regional profile");
        p.backend = full;
        out.push_back(std::move(p));
    }
    // This executable must be one of the backends; otherwise is_self could never hold and no disc
    // would ever be played in this process.
    bool declared = false;
    for (const Profile& p : out) declared = declared || same_file(p.backend, self);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    profiles = std::move(out);
}

// The tests run from cheap to costly: serial, then file size, then a hash of the whole data file.
// Ids are unique in the catalogue, so at most one profile gets as far as the hash. The result
// points into profiles and lasts as long as that list.
const Profile* identify(const fs::path& disc, bool need_backend) {
    const DiscPathResolution res = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(disc, std::string(), 0, false, false, nullptr);
    if (!id.image_opened || !id.iso_found || res.cue_fallback) return nullptr;
    for (const Profile& p : profiles) {
        if (p.id != id.serial) continue;
        if (int64_t(fs::file_size(res.data_path)) != p.size) continue;  // throws when it vanished
        uint8_t digest[32];
        // A file that cannot be hashed ends the search with no match, whereas a different hash
        // just moves on.
        if (psx_sha256_file(res.data_path, digest) != PSX_FILE_HASH_OK) return nullptr;
        if (hex(digest, 32) != p.sha256) continue;
        std::error_code ec;
        if (need_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

void remember(const Profile& profile, const std::string& disc) {
    const toml::value table(toml::table{{"profile", profile.id}, {"disc", disc}});
    std::ostringstream text;
    text << std::setw(0) << table;
    const std::string body = text.str();
    // Written whole beside the catalogue and moved over the old record, so a crash leaves one of the two.
    HolvanAtomicFile* f = holvan_atomic_file_begin(selection_file().string().c_str(), body.size());
    // Any failing step aborts the temporary file, so the previous record stays as it was.
    if (!f || !holvan_atomic_file_write(f, body.data(), body.size()) || !holvan_atomic_file_flush(f)) {
        if (f) holvan_atomic_file_abort(f);
        throw std::runtime_error("Cannot save regional selection");
    }
    if (!holvan_atomic_file_commit(f)) throw std::runtime_error("Cannot commit regional selection");
}

// The disc goes in as an explicit --disc, which is why startup keeps that option out of
// launch_flags. The choice is recorded after the process has started, so a failed start does not
// change the record.
int spawn(const Profile& profile, const std::string& disc) {
    std::vector<std::string> argv = {profile.backend.string(), "--disc", disc};
    argv.insert(argv.end(), launch_flags.begin(), launch_flags.end());
    std::string why;
    if (!platform_spawn_detached(profile.backend.string(), argv, &why)) {
        std::fprintf(stderr, "regional launcher: cannot start %s: %s\n", profile.backend.string().c_str(), why.c_str());
        return 1;
    }
    try {
        remember(profile, disc);
    } catch (const std::exception& e) {
        // The other executable already runs with the disc; only the next plain start is affected.
        std::fprintf(stderr, "regional launcher: %s; the disc will be asked for again next time\n", e.what());
    }
    return 0;
}

// A disc for this executable is recorded at once. For another executable only the pending pair is
// stored here; handoff starts it later and spawn writes the record.
int picked(const std::string& disc_path) {
    try {
        if (profiles.empty()) return 0;
        const std::string disc = normalized_absolute(disc_path);
        const Profile* p = identify(disc, true);
        if (!p) return -1;
        if (is_self(*p)) {
            remember(*p, disc);
            return 0;
        }
        s_pending = p;
        s_pending_disc = disc;
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int handoff() {
    if (!s_pending) return 1;
    try {
        return spawn(*s_pending, s_pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

// Loads the catalogue, sorts the arguments, takes the disc from --disc or else from the selection
// record, and identifies it. Then it answers a probe, continues here, or starts the matching
// backend. An exception that reaches the end, such as a bad catalogue, gives exit code 1.
int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (profiles.empty()) return -1;
        bool probe = false, select_only = false, exec_probe = false, ui_route = false;
        std::string disc;
        bool disc_from_cli = false;
        launch_flags.clear();
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            if (!std::strcmp(a, "--regional-probe")) {
                probe = true;
            } else if (!std::strcmp(a, "--regional-select-only")) {
                select_only = true;
            } else if (!std::strcmp(a, "--regional-exec-probe")) {
                exec_probe = true;
                launch_flags.push_back(a);
            } else if (!std::strcmp(a, "--regional-ui-route-probe")) {
                exec_probe = ui_route = true;
                // The started executable gets the plain exec probe, so it reports its own entry
                // and ends instead of taking the picker route again.
                launch_flags.push_back("--regional-exec-probe");
            } else if (!std::strcmp(a, "--disc") && i + 1 < argc) {
                disc = argv[++i];
                disc_from_cli = true;
            } else if (!std::strcmp(a, "--game") && i + 1 < argc) {
                // --game and its value are dropped, not forwarded. Either option standing last
                // without a value falls through to launch_flags.
                ++i;
            } else {
                launch_flags.push_back(a);
            }
        }
        std::error_code ec;
        if (!disc_from_cli && fs::exists(selection_file(), ec)) {
            try {
                // The recorded profile id is not trusted to choose a backend: the disc is
                // identified again, so a changed disc or catalogue is noticed.
                disc = toml::find<std::string>(toml::parse(selection_file().string()), "disc");
            } catch (const std::exception&) {
                std::fprintf(stderr, "Ignoring unreadable European selection record\n");
                disc.clear();
            }
        }
        if (disc.empty()) return probe || select_only ? 1 : -1;
        const std::string text = normalized_absolute(disc);
        const Profile* p = identify(text, true);
        if (!p) {
            std::fprintf(stderr, "Unsupported European disc or missing backend\n");
            // A disc named on the command line, or any probe, fails with 1. A remembered disc that
            // no longer matches lets the normal start go on, so the player can choose again.
            return select_only || probe || disc_from_cli ? 1 : -1;
        }
        if (select_only) {
            remember(*p, text);
            print_profile(*p);
            return 0;
        }
        if (probe) {
            print_profile(*p);
            return 0;
        }
        if (is_self(*p)) {
            if (exec_probe) {
                std::printf("regional entered=%s\n", p->id.c_str());
                return 0;
            }
            // Set only when this process is to run the disc itself; -1 then continues the normal
            // start.
            selected_disc = text;
            remember(*p, text);
            return -1;
        }
        // Follows the same picked and handoff pair as the launcher, so the probe exercises the
        // stored hand-off and not a direct spawn.
        if (ui_route) return picked(text) == 1 ? handoff() : 1;
        return spawn(*p, text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

}  // namespace VessikV4::regional
