// manifest_fuzz_seeds OUT_DIR: the seed manifest of the fuzz target, the valid manifest of the tests
// that uses every table of a feature-style package.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/mods/manifest_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: manifest_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    std::ofstream out(std::string(argv[1]) + "/manifest.toml", std::ios::binary);
    out << mod_fixture::valid_manifest(mod_fixture::k_blob_sha256);
    return out ? 0 : 1;
}
