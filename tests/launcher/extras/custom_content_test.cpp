// Custom content under a test description whose host gives a custom-content provider: polling the
// importer's status, the import refusals, the review built when the importer waits for one (its
// limits and broken entries), submit and cancel, and that this program's host offers none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_model.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

struct FakeImporter {
    HolvanLauncherCCustomContentStatus status{};
    int status_ok = 1;
    std::vector<HolvanLauncherCCustomContentReviewEntry> review;
    int review_count = -1;  // -1: the list's size
    int accept = 1;
    std::string error;
    std::string imported;
    int submitted = -1;

    static FakeImporter& of(void* user) { return *static_cast<FakeImporter*>(user); }
    void wait_for_review(int entries, int kind = 0) {
        review.clear();
        for (int i = 0; i < entries; ++i) {
            HolvanLauncherCCustomContentReviewEntry e{};
            std::snprintf(e.id, sizeof e.id, "track%d", i);
            std::snprintf(e.note, sizeof e.note, "note %d", i);
            e.kind = kind;
            e.option_count = kind;
            review.push_back(e);
        }
        status.state = 4;
    }
    HolvanLauncherCCustomContentProvider provider() {
        HolvanLauncherCCustomContentProvider p{};
        p.user = this;
        p.entry_count = [](void*) { return 0; };
        p.entry_get = [](void*, int, HolvanLauncherCCustomContentEntry*) { return 0; };
        p.status_get = [](void* u, HolvanLauncherCCustomContentStatus* out) {
            if (!of(u).status_ok) return 0;
            *out = of(u).status;
            std::memset(out->message, 'm', sizeof out->message);  // unterminated on purpose
            return 1;
        };
        p.import_content = [](void* u, const char* type, const char* source, const char* media, const char* options) {
            of(u).imported = std::string(type) + "|" + source + "|" + media + "|" + options;
            return of(u).accept;
        };
        p.last_error = [](void* u) { return of(u).error.c_str(); };
        p.review_count = [](void* u) {
            return of(u).review_count >= 0 ? of(u).review_count : int(of(u).review.size());
        };
        p.review_get = [](void* u, int i, HolvanLauncherCCustomContentReviewEntry* out) {
            if (i >= int(of(u).review.size())) return 0;
            *out = of(u).review[size_t(i)];
            return 1;
        };
        p.option_get = [](void*, const char*, int, HolvanLauncherCCustomContentOption*) { return 1; };
        p.review_submit = [](void* u, const HolvanLauncherCCustomContentSummary* s, int n, LauncherModel*) {
            of(u).submitted = n;
            return n == 0 || std::strcmp(s[n - 1].note, ("note " + std::to_string(n - 1)).c_str()) == 0 ? 1 : 0;
        };
        p.review_cancel = [](void*) { return 1; };
        return p;
    }
};

struct CustomContent : ::testing::Test {
    PsxHost host;
    FakeImporter importer;
    HolvanLauncherCCustomContentProvider provider = importer.provider();
    std::unique_ptr<LauncherModel> m;
    void SetUp() override {
        host.info.system_name = "SUPER NINTENDO";
        host.info.custom_content = &provider;
        m = built_model(&host.settings, &host.info, nullptr);
    }
    void TearDown() override { launcher_model_release(m.get()); }
    void poll() { launcher_model_custom_content_poll(m.get()); }
};

TEST_F(CustomContent, StatusPolling) {
    EXPECT_EQ(launcher_model_custom_content_available(m.get()), 1);
    importer.status.state = 1;
    importer.status.progress = 250;
    poll();
    EXPECT_EQ(m->custom_status.progress, 100);
    EXPECT_EQ(std::strlen(m->custom_status.message), sizeof m->custom_status.message - 1);
    EXPECT_EQ(launcher_model_custom_content_busy(m.get()), 1);
    for (int bad : {7, -1}) {
        importer.status.state = bad;
        poll();
        EXPECT_STREQ(m->custom_content_message, "The importer returned an unknown status.");
        EXPECT_EQ(m->custom_status.state, 1);
    }
    importer.status_ok = 0;
    poll();
    EXPECT_STREQ(m->custom_content_message, "Could not read import status.");
    importer.error = "Importer crashed.";
    poll();
    EXPECT_STREQ(m->custom_content_message, "Importer crashed.");
}

TEST_F(CustomContent, ImportRefusalsAndStart) {
    importer.status.state = 1;
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "Wait for the current import to finish.");
    importer.wait_for_review(1);
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "Complete or cancel the content review first.");
    EXPECT_TRUE(importer.imported.empty());

    importer.status.state = 0;
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "Choose a supported file or folder to import.");
    importer.accept = 0;
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "The importer could not start.");
    importer.accept = 1;
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/roms/game.sfc");
    EXPECT_TRUE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", "loop=1"));
    EXPECT_EQ(importer.imported, "msu1|/packs/a|/roms/game.sfc|loop=1");
    EXPECT_EQ(m->custom_status.state, 1);
    EXPECT_STREQ(m->custom_status.message, "Importing custom content...");
}

TEST_F(CustomContent, ReviewIsBuiltCheckedAndSubmitted) {
    const char* const broken = "Some import details could not be loaded. Cancel and try again.";
    importer.wait_for_review(257);
    poll();
    EXPECT_STREQ(m->custom_content_message, "Too many import details to review. Cancel and try again.");
    EXPECT_FALSE(m->custom_review_ready);

    // Broken reviews: a repeated id, a kind above 1, options without a count, a missing entry.
    const auto broken_by = [&](const std::function<void()>& spoil) {
        importer.status.state = 0;
        poll();
        importer.wait_for_review(3);
        spoil();
        poll();
        EXPECT_STREQ(m->custom_content_message, broken);
        EXPECT_FALSE(m->custom_review_ready);
        EXPECT_EQ(m->custom_review_entries, nullptr);
    };
    broken_by([&] { std::strcpy(importer.review[2].id, "track0"); });
    broken_by([&] { importer.review[1].kind = 2; });
    broken_by([&] { importer.review[1].kind = 1; });
    broken_by([&] { importer.review_count = 4; });
    broken_by([&] { importer.review[0].id[0] = '\0'; });
    importer.review_count = -1;

    importer.status.state = 0;
    poll();
    importer.wait_for_review(256, 1);
    poll();
    ASSERT_TRUE(m->custom_review_ready);
    EXPECT_EQ(m->custom_review_count, 256);
    EXPECT_STREQ(m->custom_review_summaries[255].id, "track255");
    EXPECT_EQ(launcher_model_custom_content_review_submit(m.get()), 1);
    EXPECT_EQ(importer.submitted, 256);
    EXPECT_EQ(m->custom_status.state, 1);
    EXPECT_STREQ(m->custom_status.message, "Importing...");
    EXPECT_FALSE(m->custom_review_ready);

    importer.wait_for_review(2);
    poll();
    EXPECT_EQ(launcher_model_custom_content_review_cancel(m.get()), 1);
    EXPECT_EQ(m->custom_status.state, 0);
    EXPECT_EQ(m->custom_review_entries, nullptr);
}

TEST_F(CustomContent, ThisProgramOffersNone) {
    static PsxHost psx;
    launcher_model_release(m.get());
    m = built_model(&psx.settings, &psx.info);
    EXPECT_EQ(launcher_model_custom_content_available(m.get()), 0);
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/a", nullptr));
    EXPECT_EQ(launcher_model_custom_content_open_folder(m.get(), "msu1"), 0);
    HolvanLauncherCMusicChoice choice;
    EXPECT_EQ(launcher_model_music_choice_get(m.get(), 0, &choice), 0);
    EXPECT_STREQ(m->custom_content_message, "");
}

}  // namespace
