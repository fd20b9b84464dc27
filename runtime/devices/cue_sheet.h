// cue_sheet.h — CUE sheets: the text that lists a disc image's data files, tracks and indexes.
//
// `parse_cue_sheet` reads a sheet into a `CueSheet` without opening its data files; the disc image
// reader lays the result out into LBAs, and disc path resolution uses it to find the sheet that owns
// a chosen track file. The syntax is read leniently: keywords in any letter case, unknown commands
// skipped, file names matched case-insensitively when the exact name is not on disk. Nothing here
// throws or logs: problems show in `opened` and `well_formed`, and `usable()` is the one verdict a
// caller checks before mounting. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace holvan_image {

struct CueFile {
    std::string name;             // as written in the sheet, letter case kept
    std::filesystem::path path;   // resolved against the sheet's folder
    bool binary = false;          // FILE type BINARY
    bool exists = false;          // a regular file (links followed) is at `path`
};

struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;        // the FILE this track's INDEX 01 follows
    uint32_t index1 = 0;          // frames from the start of the file
    uint32_t index0 = 0;          // 0 when there is no INDEX 00
    bool has_index0 = false;
    uint32_t pregap = 0;          // PREGAP frames (not stored in the file)
    uint32_t postgap = 0;         // POSTGAP frames (not stored in the file)
    uint32_t sector_size = 0;     // 2048, 2336, 2352, or 0 when the type names none
};

struct CueSheet {
    bool well_formed = true;
    bool opened = false;
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;  // in the order of their INDEX 01 lines

    // Opened, well formed, at least one file and one track, every file BINARY and present.
    bool usable() const;
    bool has_non_binary_file() const;
    // The file of the first data track that names a file; 0 when there is none.
    size_t data_file_index() const;
};

// Reads the sheet. A sheet that is not a regular file, or cannot be read, gives `opened` false.
CueSheet parse_cue_sheet(const std::filesystem::path& sheet);

// `name` from a FILE line resolved against the sheet's folder: backslashes become slashes, absolute
// and network names are kept, and a name not found as written is looked up in its folder without
// regard to letter case. A name found nowhere comes back as the joined candidate.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& sheet_folder, const std::string& name);

// True when `p`'s extension (with its dot) equals `ext` ignoring ASCII letter case.
bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);

// True when `p` names a regular file once links are followed. Disc data is opened only from such
// files: a FIFO or a device would block the reader or feed it endless bytes.
bool is_regular_image_file(const std::filesystem::path& p);

}  // namespace holvan_image
