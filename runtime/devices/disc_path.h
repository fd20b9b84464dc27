// disc_path.h — which file of a disc dump to mount, whatever file of it the player picked.
//
// Players pick the cue sheet, one of its track files, a bare image or a CHD. `resolve_disc_path`
// turns that choice into the file the disc image reader opens (`mount_path`) and the file holding
// the data track (`data_path`), preferring the cue sheet so that CD audio stays available: a track
// file is replaced by the cue sheet that lists it, and an unusable cue sheet by its data file only
// as a last resort. `note` tells the player what was changed or why the choice cannot be mounted.
// Every disc path of the program passes through here (identification, content digest, launch
// validation, the launcher's disc check, the mount). Never throws for missing or unreadable files;
// no shared state, any thread.
#pragma once

#include <filesystem>
#include <string>

namespace VessikV4 {

struct DiscPathResolution {
    std::filesystem::path requested;   // the choice, made absolute
    std::filesystem::path mount_path;  // what the disc image reader opens
    std::filesystem::path data_path;   // the file with the data track
    bool uses_cue = false;             // mount_path is a usable cue sheet
    bool redirected_to_cue = false;    // a track file was replaced by the sheet that lists it
    bool cue_fallback = false;         // an unusable sheet was replaced by one data file
    std::string note;                  // for the player; empty when there is nothing to say
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace VessikV4
