// Where the window icon is looked for under one base folder, in order.
#include <gtest/gtest.h>

#include "runtime/host/window_icon.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

TEST(WindowIcon, CandidatesUnderTheBaseInOrder) {
    struct Case {
        const char* label;
        std::vector<const char*> files;  // relative to the root; the base is root/app
        const char* want;                // relative to the base; "" for none
    };
    const Case cases[] = {
        {"assets wins over the picture beside the program", {"app/assets/vessik.png", "app/vessik.png"},
         "assets/vessik.png"},
        {"beside the program", {"app/vessik.png", "assets/vessik.png"}, "vessik.png"},
        {"the parent folder's assets", {"assets/vessik.png"}, "../assets/vessik.png"},
        {"a folder of that name is no picture", {"app/assets/vessik.png/x"}, ""},
        {"none", {"app/other.png"}, ""},
    };
    for (const Case& c : cases) {
        TempDir root;
        fs::create_directories(root / "app");
        for (const char* f : c.files) root.write(f, "png");
        const fs::path got = psx_window_icon_find(root / "app");
        if (*c.want)
            EXPECT_EQ(got, root / "app" / c.want) << c.label;
        else
            EXPECT_TRUE(got.empty()) << c.label << ": " << got;
    }
}
