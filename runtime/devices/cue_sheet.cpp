// cue_sheet.cpp — the CUE sheet parser (see cue_sheet.h).
//
// Lines are matched against an upper-case copy with a small scanner that behaves like the
// `sscanf` patterns sheets are usually read with (" TRACK %d %31s" and friends), but saturates
// oversized numbers instead of wrapping them, so "TRACK 4294967297" can never pass for track 1.
#include "runtime/devices/cue_sheet.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace holvan_image {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A cursor over one line, with the conversions the sheet patterns need.
struct Scanner {
    std::string_view s;
    size_t pos = 0;

    void skip_blanks() {
        while (pos < s.size() && is_blank(s[pos])) ++pos;
    }
    // A blank-led keyword: any run of blanks (or none), then the letters exactly.
    bool keyword(std::string_view kw) {
        skip_blanks();
        if (s.substr(pos, kw.size()) != kw) return false;
        pos += kw.size();
        return true;
    }
    bool literal(char c) {
        if (pos >= s.size() || s[pos] != c) return false;
        ++pos;
        return true;
    }
    // Like %d: blanks, an optional sign, at least one digit. Saturates far beyond any valid value.
    bool integer(int64_t& out) {
        skip_blanks();
        size_t p = pos;
        bool negative = false;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
        if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
        int64_t v = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            if (v < (int64_t(1) << 40)) v = v * 10 + (s[p] - '0');
            ++p;
        }
        pos = p;
        out = negative ? -v : v;
        return true;
    }
    // Like %Ns: blanks, then up to `max` non-blank bytes.
    bool word(std::string& out, size_t max) {
        skip_blanks();
        if (pos >= s.size()) return false;
        size_t start = pos;
        while (pos < s.size() && !is_blank(s[pos]) && pos - start < max) ++pos;
        out.assign(s.substr(start, pos - start));
        return true;
    }
    // mm:ss:ff as three integers separated by colons.
    bool time(int64_t& mm, int64_t& ss, int64_t& ff) {
        return integer(mm) && literal(':') && integer(ss) && literal(':') && integer(ff);
    }
};

// mm:ss:ff in frames, when the time is valid.
std::optional<uint32_t> frames_of(int64_t mm, int64_t ss, int64_t ff) {
    if (mm < 0 || ss < 0 || ss > 59 || ff < 0 || ff > 74) return std::nullopt;
    const int64_t frames = (mm * 60 + ss) * 75 + ff;
    if (frames > int64_t(UINT32_MAX)) return std::nullopt;
    return static_cast<uint32_t>(frames);
}

// The parser's memory between lines.
struct PendingTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t sector_size = 0;
};

// Plain flags rather than std::optional: GCC 12 warns falsely about optionals of small structs here.
struct ParseState {
    bool has_track = false;
    PendingTrack track;
    uint32_t pregap = 0;
    bool has_index0 = false;
    uint32_t index0 = 0;
    bool has_last_track = false;
    int32_t last_track = 0;  // the track completed since the last TRACK or FILE line

    void clear_track() {
        has_track = has_index0 = has_last_track = false;
        pregap = 0;
    }
};

int32_t clamp_i32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// FILE line: the name (quoted or one word) and the type, taken from the original line.
void parse_file_line(CueSheet& sheet, const fs::path& folder, std::string_view line, size_t after_keyword) {
    Scanner sc{line, after_keyword};
    sc.skip_blanks();
    std::string name;
    if (sc.pos < line.size() && line[sc.pos] == '"') {
        const size_t open = sc.pos;
        const size_t close = open + 1 < line.size() ? line.find('"', open + 1) : std::string_view::npos;
        if (close == std::string_view::npos || close == open + 1) {
            sheet.well_formed = false;
            return;
        }
        name.assign(line.substr(open + 1, close - open - 1));
        sc.pos = close + 1;
    } else if (!sc.word(name, std::string::npos)) {
        sheet.well_formed = false;
        return;
    }
    std::string type;
    sc.word(type, std::string::npos);
    CueFile file;
    file.name = name;
    file.binary = type.size() == 6;
    for (size_t i = 0; file.binary && i < 6; ++i) file.binary = upper(type[i]) == "BINARY"[i];
    file.path = resolve_cue_relative_file(folder, name);
    file.exists = is_regular_image_file(file.path);
    sheet.files.push_back(std::move(file));
}

void parse_track_type(PendingTrack& track, const std::string& type) {
    if (type.size() > 4 && type.find("AUDIO") != std::string::npos) {
        track.audio = true;
        track.sector_size = 2352;
        return;
    }
    track.audio = false;
    track.sector_size = 0;
    const size_t slash = type.find('/');
    if (slash == std::string::npos) return;
    uint32_t size = 0;
    for (size_t i = slash + 1; i < type.size() && std::isdigit(static_cast<unsigned char>(type[i])) && size < 100000; ++i)
        size = size * 10 + static_cast<uint32_t>(type[i] - '0');
    if (size == 2048 || size == 2336 || size == 2352) track.sector_size = size;
}

void parse_line(CueSheet& sheet, ParseState& st, const fs::path& folder, std::string_view line) {
    std::string copy(line);
    for (char& c : copy) c = upper(c);

    {
        Scanner sc{copy};
        std::string first;
        if (sc.word(first, std::string::npos) && first == "FILE") {
            parse_file_line(sheet, folder, line, sc.pos);
            st.clear_track();
            return;
        }
    }
    int64_t a = 0, mm = 0, ss = 0, ff = 0;
    {
        Scanner sc{copy};
        std::string type;
        if (sc.keyword("TRACK") && sc.integer(a) && sc.word(type, 31)) {
            PendingTrack track;
            track.number = clamp_i32(a);
            if (a < 1 || a > 99) sheet.well_formed = false;
            parse_track_type(track, type);
            st.clear_track();
            st.has_track = true;
            st.track = track;
            return;
        }
    }
    {
        Scanner sc{copy};
        if (sc.keyword("PREGAP") && sc.time(mm, ss, ff)) {
            const auto frames = frames_of(mm, ss, ff);
            if (!frames) sheet.well_formed = false;
            else if (st.has_track && st.track.number >= 1) st.pregap = *frames;
            return;
        }
    }
    {
        Scanner sc{copy};
        if (sc.keyword("POSTGAP") && sc.time(mm, ss, ff)) {
            const auto frames = frames_of(mm, ss, ff);
            if (!frames) sheet.well_formed = false;
            else if (st.has_last_track && !sheet.tracks.empty() && sheet.tracks.back().number == st.last_track)
                sheet.tracks.back().postgap = *frames;
            return;
        }
    }
    {
        Scanner sc{copy};
        if (sc.keyword("INDEX") && sc.integer(a) && sc.time(mm, ss, ff) && st.has_track && st.track.number >= 1) {
            if (sheet.files.empty()) return;
            const auto frames = frames_of(mm, ss, ff);
            if (!frames) {
                sheet.well_formed = false;
                return;
            }
            if (a == 0) {
                st.has_index0 = true;
                st.index0 = *frames;
            } else if (a == 1) {
                CueTrack t;
                t.number = st.track.number;
                t.audio = st.track.audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = *frames;
                t.index0 = st.has_index0 ? st.index0 : 0;
                t.has_index0 = st.has_index0;
                t.pregap = st.pregap;
                t.sector_size = st.track.sector_size;
                sheet.tracks.push_back(t);
                st.clear_track();
                st.has_last_track = true;
                st.last_track = t.number;
            }
            return;
        }
    }
    // Anything else (REM, TITLE, FLAGS, CATALOG, unknown commands) carries nothing the reader uses.
}

// No sheet line comes near this; a longer one is not a sheet's (a disc image named .cue, say).
constexpr size_t kMaxLineBytes = 65536;

// One line up to a line feed, keeping at most kMaxLineBytes of it: a file without line feeds must
// not be read into memory whole. False at the end of the input when nothing was read.
bool read_line(std::istream& in, std::string& line, bool& overlong) {
    line.clear();
    overlong = false;
    std::streambuf* sb = in.rdbuf();
    bool any = false;
    for (int c = sb->sbumpc(); c != std::char_traits<char>::eof(); c = sb->sbumpc()) {
        any = true;
        if (c == '\n') return true;
        if (line.size() < kMaxLineBytes) line.push_back(static_cast<char>(c));
        else overlong = true;
    }
    return any;
}

}  // namespace

bool is_regular_image_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(p, ec));
}

bool CueSheet::usable() const {
    if (!opened || !well_formed || files.empty() || tracks.empty()) return false;
    for (const CueFile& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFile& f : files)
        if (!f.binary) return true;
    return false;
}

size_t CueSheet::data_file_index() const {
    for (const CueTrack& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

CueSheet parse_cue_sheet(const fs::path& sheet_path) {
    CueSheet sheet;
    if (!is_regular_image_file(sheet_path)) return sheet;
    std::ifstream in(sheet_path, std::ios::binary);
    if (!in) return sheet;
    sheet.opened = true;
    const fs::path folder = sheet_path.parent_path();
    ParseState st;
    std::string line;
    bool overlong = false;
    while (read_line(in, line, overlong)) {
        if (overlong) {
            sheet.well_formed = false;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        parse_line(sheet, st, folder, line);
    }
    return sheet;
}

fs::path resolve_cue_relative_file(const fs::path& sheet_folder, const std::string& name_in) {
    std::string name = name_in;
    for (char& c : name)
        if (c == '\\') c = '/';
    const fs::path as_given = platform_path_from_utf8(name);
    const bool network = name.size() > 2 && name[0] == '/' && name[1] == '/' && name[2] != '/';
    const bool drive = as_given.has_root_name() && as_given.has_root_directory();
    const fs::path candidate = network || drive ? as_given : sheet_folder / as_given;

    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
    const fs::path parent = candidate.parent_path().empty() ? fs::path(".") : candidate.parent_path();
    const std::string want = platform_path_to_utf8(candidate.filename());
    ec.clear();
    if (fs::is_directory(parent, ec)) {
        fs::directory_iterator it(parent, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string have = platform_path_to_utf8(it->path().filename());
            if (have.size() != want.size()) continue;
            bool same = true;
            for (size_t i = 0; same && i < have.size(); ++i) same = upper(have[i]) == upper(want[i]);
            if (same) return it->path();
        }
    }
    return candidate;
}

bool path_has_extension_ci(const fs::path& p, const char* ext) {
    const std::string have = platform_path_to_utf8(p.extension());
    const std::string_view want(ext);
    if (have.size() != want.size()) return false;
    for (size_t i = 0; i < have.size(); ++i)
        if (upper(have[i]) != upper(want[i])) return false;
    return true;
}

}  // namespace holvan_image
