// The product stand-in: appends how it was started to product_args.log in its working folder (each
// argument on a line, then the count of descriptors it inherited beyond the standard three). With
// --headless --disc it reads the disc and folds its bytes, a training run for a profile-guided build.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

static int inherited_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != dirfd(d)) ++n;
        closedir(d);
    }
    return n;
}

static unsigned fold(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned h = 2166136261u;
    char c;
    while (in.get(c)) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

int main(int argc, char** argv) {
    const int fds = inherited_descriptors();
    std::string disc;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) headless = true;
        if (!std::strcmp(argv[i], "--disc") && i + 1 < argc) disc = argv[i + 1];
    }
    if (headless && !disc.empty()) {
        std::printf("trained on %s: %08x\n", disc.c_str(), fold(disc));
        return 0;
    }
    FILE* log = std::fopen("product_args.log", "a");
    if (!log) return 1;
    std::fprintf(log, "RUN\n");
    for (int i = 1; i < argc; ++i) std::fprintf(log, "%s\n", argv[i]);
    std::fprintf(log, "FDS %d\nEND\n", fds);
    return std::fclose(log) == 0 ? 0 : 1;
}
