// replay_fixtures.h — replay files for the tests: a valid record to write, a file read back into its
// entries and put together again (so that a test can change one entry and keep the file's framing
// right), and reading a file held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/state/replay_file.h"

namespace replay_fixtures {

using Bytes = std::vector<uint8_t>;

// Everything a record points at, owned.
struct RecordParts {
    ReplayIdentity identity{};
    std::vector<ReplayFrameInput> frames;
    ReplayCheckpoint end{};
    Bytes anchor;
    Bytes cards;
    std::vector<ReplayStateDigest> digests;
    std::vector<uint32_t> thumbnail;
    uint16_t thumb_w = 0, thumb_h = 0;
    bool power_on = true;
    uint32_t card_mask = 0;
    std::string settings, name, product, code_set, code_log;
    ReplayFileRecord record() const;
};

// A power-on recording of `frames` released frames with both cards and every optional text.
RecordParts sample(uint32_t frames);
// The identity the sample carries.
ReplayIdentity sample_identity();

// The file the writer makes of `parts` (empty when it refuses, with the message in *error).
Bytes write(const RecordParts& parts, std::string* error = nullptr);
// Reads `bytes`; null on success, else the reader's message.
const char* read(const Bytes& bytes, ReplayFileInfo* info, std::vector<ReplayStep>* steps, uint32_t capacity = 65536);

struct Entry {
    uint32_t tag;
    Bytes payload;
};
// A file taken apart: its header fields, entries and record bytes.
struct Parsed {
    uint32_t frames;
    std::vector<Entry> entries;
    Bytes records;
    Bytes join() const;  // header, entries padded with zeros, records
};
Parsed split(const Bytes& file);

}  // namespace replay_fixtures
