// image_reader_internal.h — what the parts of the disc image reader share: the CHD state and the
// raw sector layout constants. Not for users of the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/devices/chd_file.h"

namespace holvan_image {

enum CHDTrackMode : int {
    MODE1 = 0,
    MODE1_RAW = 1,
    MODE2 = 2,
    MODE2_FORM1 = 3,
    MODE2_FORM2 = 4,
    MODE2_FORM_MIX = 5,
    MODE2_RAW = 6,
    AUDIO = 7,
};

struct CHDSegment {
    uint32_t lba = 0;
    uint32_t count = 0;
    uint64_t chd_frame = 0;
    CHDTrackMode mode = MODE1;
    bool has_data = false;  // false: a pregap or postgap the file does not store
};

struct CHDState {
    ChdFile* handle = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_sectors = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSegment> segments;

    CHDState() = default;
    CHDState(const CHDState&) = delete;
    CHDState& operator=(const CHDState&) = delete;
    ~CHDState() { chd_close(handle); }
};

}  // namespace holvan_image
