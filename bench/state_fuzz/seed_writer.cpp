// replay_fuzz_seeds OUT_DIR: seed replay files for the fuzz target: a power-on replay with both
// cards and every text, and an anchored one with a thumbnail and a name.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/state/replay_file.h"

namespace {

// Returns true only if the file opens and replay_file_write gives back null; a non-null result is
// its error text, printed here, while a failed open returns false silently.
bool write(const std::string& path, const ReplayFileRecord& r) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const char* bad = replay_file_write(f, &r);
    std::fclose(f);
    if (bad) std::fprintf(stderr, "replay_fuzz_seeds: %s\n", bad);
    return !bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: replay_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    ReplayIdentity id{};
    std::memset(id.build, 'a', 40);
    std::strcpy(id.serial, "SLUS-00001");
    std::strcpy(id.bios, "vesbios");
    std::strcpy(id.boot_mode, "hle");
    id.disc_digest_kind = 1;
    std::vector<ReplayFrameInput> frames(120, ReplayFrameInput{0xFFFF, 0x80808080u});
    // One changed frame splits the input into three runs of equal frames: 60, 1 and 59 long.
    frames[60].buttons = 0xFFF7;
    ReplayCheckpoint end{};
    end.frame = 120;
    const std::vector<ReplayStateDigest> digests = {{0, 1, 2, 3, 4}, {60, 5, 6, 7, 8}, {120, 9, 10, 11, 12}};
    std::vector<uint8_t> cards(2 * kReplayCardBytes, 0x33);
    // The record holds plain pointers into the locals above, so they must stay alive and unresized
    // until the second write.
    ReplayFileRecord r{};
    r.identity = &id;
    r.frames = frames.data();
    r.frame_count = 120;
    r.end_checkpoint = &end;
    r.power_on = 1;
    r.cards = cards.data();
    r.card_mask = 1;
    r.settings = "cd_speed=1\nmods=none\n";
    r.digests = digests.data();
    r.digest_count = 3;
    r.product = "codegen=fb52c83d\nplatform=linux-x64\n";
    r.code_set = "count=0\ndigest=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";
    r.code_log = "0 A -\n0 K -\n30 L gcc/linux-x64/a.so\n";
    bool ok = write(out + "/power_on.psxrpl", r);
    const uint8_t anchor[16] = {'B', 'X', 'S', 'P'};
    const uint32_t thumb[4] = {1, 2, 3, 4};
    // The record is reused: frames, end checkpoint, settings, digests and code texts carry over
    // into the anchored file, and only the fields set below differ.
    r.power_on = 0;
    r.card_mask = 0;
    r.anchor = anchor;
    r.anchor_length = sizeof anchor;
    r.thumbnail = thumb;
    // Width times height must match the four values in thumb.
    r.thumbnail_width = 2;
    r.thumbnail_height = 2;
    r.name = "seed";
    // The write stands left of && so the second seed is attempted even when the first failed.
    ok = write(out + "/anchored.psxrpl", r) && ok;
    return ok ? 0 : 1;
}
