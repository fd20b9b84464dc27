// Writes the disc fuzz targets' seed corpus: disc_fuzz_seeds <folder> makes <folder>/cue,
// <folder>/chd, <folder>/iso, <folder>/disc (identity and boot image) and <folder>/cdrom with one
// file per seed.
#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"

namespace {

// The drive's state section after a reset, whole and cut to its base layout.
std::vector<disc_fixtures::Bytes> cdrom_section_seeds() {
    cdrom_init(nullptr);
    disc_fixtures::Bytes section(cdrom_snapshot_bytes());
    cdrom_snapshot_write(section.data(), uint32_t(section.size()));
    return {section, disc_fixtures::Bytes(section.begin(), section.begin() + 4935)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: disc_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const struct {
        const char* kind;
        std::vector<disc_fixtures::Bytes> seeds;
    } sets[] = {{"cue", disc_fixtures::fuzz_seeds_cue()},
                {"chd", disc_fixtures::fuzz_seeds_chd()},
                {"iso", disc_fixtures::fuzz_seeds_iso()},
                {"disc", disc_fixtures::fuzz_seeds_disc()},
                {"cdrom", cdrom_section_seeds()}};
    for (const auto& set : sets)
        for (size_t i = 0; i < set.seeds.size(); ++i)
            disc_fixtures::write_bytes(root / set.kind / ("seed" + std::to_string(i)), set.seeds[i]);
    disc_fixtures::fuzz_cleanup();
    return 0;
}
