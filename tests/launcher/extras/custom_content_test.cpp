// Custom content under a test description whose host gives a custom-content provider: polling the
// importer's status, the import refusals, the review built when the importer waits for one (its
// limits and broken entries), submit and cancel; the view with its picks, status, review form,
// installed entries and naming dialog; and that this program's host offers and draws none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/custom_content_view.h"
#include "launcher/ui/launcher_cartridges.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_views.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"

namespace {

// Checks custom content import from the model's functions up to the drawn shell, against an
// importer held in plain fields. The callbacks from provider() find that object through the user
// pointer, and the model learns of a changed status when it polls. The status state steers the
// flow: 0 idle, 1 importing, 2 complete, 3 failed, 4 waiting for a review. On 4 the poll builds
// the review, which submit or cancel ends. In the view a pick goes through g_picker, then imports
// at once for a music type or opens the naming dialog for another.
struct FakeImporter {
    HolvanLauncherCCustomContentStatus status{};
    int status_ok = 1;
    std::vector<HolvanLauncherCCustomContentReviewEntry> review;
    // Can be set apart from the list to make the two disagree: 4 with three entries sends
    // review_get to index 3, where it fails.
    int review_count = -1;  // -1: the list's size
    int accept = 1;
    // Left empty, it makes the model fall back on a text of its own; filled, it is shown in place
    // of that text.
    std::string error;
    std::string imported;
    int submitted = -1;
    bool garble = true;  // status texts come unterminated
    std::vector<HolvanLauncherCCustomContentType> types;
    std::vector<HolvanLauncherCCustomContentEntry> entries;
    std::vector<HolvanLauncherCCustomContentOption> options;
    int remove_ok = 1;
    std::string removed, opened;

    static FakeImporter& of(void* user) { return *static_cast<FakeImporter*>(user); }
    // kind doubles as the option count, so 0 gives text fields without options and 1 gives choices
    // with one option each, both valid. State 4 announces the review, but the model does not build
    // it until the next poll.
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
    // The returned struct carries this object's address, so the importer must stay in place and
    // outlive whatever uses the provider.
    HolvanLauncherCCustomContentProvider provider() {
        HolvanLauncherCCustomContentProvider p{};
        p.user = this;
        p.description = "Music packs replace the game's soundtrack.";
        p.type_count = [](void* u) { return int(of(u).types.size()); };
        p.type_get = [](void* u, int i, HolvanLauncherCCustomContentType* out) {
            if (i >= int(of(u).types.size())) return 0;
            *out = of(u).types[size_t(i)];
            return 1;
        };
        p.entry_count = [](void* u) { return int(of(u).entries.size()); };
        p.entry_get = [](void* u, int i, HolvanLauncherCCustomContentEntry* out) {
            if (i >= int(of(u).entries.size())) return 0;
            *out = of(u).entries[size_t(i)];
            return 1;
        };
        p.open_folder = [](void* u, const char* id) {
            of(u).opened = id;
            return 1;
        };
        p.remove = [](void* u, const HolvanLauncherCCustomContentEntry* e) {
            // Logged before the answer, so a test sees which entry was asked for even when the
            // removal is refused.
            of(u).removed = e->id;
            return of(u).remove_ok;
        };
        p.status_get = [](void* u, HolvanLauncherCCustomContentStatus* out) {
            if (!of(u).status_ok) return 0;
            *out = of(u).status;
            // Overwrites the caller's copy down to its last byte, so the message arrives without a
            // terminator and the model has to add one.
            if (of(u).garble) std::memset(out->message, 'm', sizeof out->message);
            return 1;
        };
        p.import_content = [](void* u, const char* type, const char* source, const char* media, const char* options) {
            // Joining C strings needs real pointers, so this relies on the model passing text for
            // media and options, even when import was called with null options.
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
        p.option_get = [](void* u, const char*, int i, HolvanLauncherCCustomContentOption* out) {
            // With no options listed, the call succeeds and leaves out as the caller prepared it,
            // which lets a large review of choices pass without a list. The entry's id is ignored,
            // so a filled list serves whichever entry asks.
            if (of(u).options.empty()) return 1;
            if (i >= int(of(u).options.size())) return 0;
            *out = of(u).options[size_t(i)];
            return 1;
        };
        p.review_submit = [](void* u, const HolvanLauncherCCustomContentSummary* s, int n, LauncherModel*) {
            of(u).submitted = n;
            // Accepts an empty review, or one whose last note is in place: for 256 entries,
            // summary 255 must read "note 255". Notes lost or shifted between review and summary
            // make the submit fail.
            return n == 0 || std::strcmp(s[n - 1].note, ("note " + std::to_string(n - 1)).c_str()) == 0 ? 1 : 0;
        };
        p.review_cancel = [](void*) { return 1; };
        return p;
    }
};

struct CustomContent : ::testing::Test {
    PsxHost host;
    FakeImporter importer;
    // Has to follow importer, whose address it takes: members are built in the order they are
    // declared.
    HolvanLauncherCCustomContentProvider provider = importer.provider();
    std::unique_ptr<LauncherModel> m;
    void SetUp() override {
        host.info.system_name = "SUPER NINTENDO";
        host.info.custom_content = &provider;
        m = built_model(&host.settings, &host.info, nullptr);
    }
    // The picker's callback may refer to the model, so it is dropped first; the model is then
    // released while the importer and provider still exist.
    void TearDown() override {
        g_picker = BuiltinPicker{};
        launcher_model_release(m.get());
    }
    void poll() { launcher_model_custom_content_poll(m.get()); }
    // The view in a window of its own; the built-in browser takes every pick.
    std::unique_ptr<UiDrive> view() {
        // The filler would hide the texts and fallbacks the view is expected to draw.
        importer.garble = false;
        g_native_picker_failed = true;
        g_picker = BuiltinPicker{};
        return std::make_unique<UiDrive>([this](const LauncherTheme* th) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 800));
            ImGui::Begin("content", nullptr, ImGuiWindowFlags_NoSavedSettings);
            draw_custom_content(m.get(), *th);
            ImGui::End();
        });
    }
};

TEST_F(CustomContent, StatusPolling) {
    EXPECT_EQ(launcher_model_custom_content_available(m.get()), 1);
    importer.status.state = 1;
    // Beyond the scale on purpose: the poll brings 250 down to 100.
    importer.status.progress = 250;
    poll();
    EXPECT_EQ(m->custom_status.progress, 100);
    // The fake's message has no end, so what must remain is the full buffer less the one byte for
    // the terminator.
    EXPECT_EQ(std::strlen(m->custom_status.message), sizeof m->custom_status.message - 1);
    EXPECT_EQ(launcher_model_custom_content_busy(m.get()), 1);
    // Both lie outside the states 0 to 4. The message changes, but the last good state, 1, stays,
    // so an unreadable answer does not end the import on screen.
    for (int bad : {7, -1}) {
        importer.status.state = bad;
        poll();
        EXPECT_STREQ(m->custom_content_message, "The importer returned an unknown status.");
        EXPECT_EQ(m->custom_status.state, 1);
    }
    // The error text is still empty here, so the model's own line comes first; the importer's
    // words take over once it has some.
    importer.status_ok = 0;
    poll();
    EXPECT_STREQ(m->custom_content_message, "Could not read import status.");
    importer.error = "Importer crashed.";
    poll();
    EXPECT_STREQ(m->custom_content_message, "Importer crashed.");
}

TEST_F(CustomContent, ImportRefusalsAndStart) {
    // Set without a poll: import has to ask the importer itself rather than go by the model's last
    // known state.
    importer.status.state = 1;
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "Wait for the current import to finish.");
    importer.wait_for_review(1);
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "Complete or cancel the content review first.");
    // The refusals so far came before import_content was reached.
    EXPECT_TRUE(importer.imported.empty());

    importer.status.state = 0;
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "Choose a supported file or folder to import.");
    // The request is valid now and it is the importer that declines.
    importer.accept = 0;
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", nullptr));
    EXPECT_STREQ(m->custom_content_message, "The importer could not start.");
    importer.accept = 1;
    // The model adds this itself as the third part of the request; the caller does not pass it.
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/roms/game.sfc");
    EXPECT_TRUE(launcher_model_custom_content_import(m.get(), "msu1", "/packs/a", "loop=1"));
    EXPECT_EQ(importer.imported, "msu1|/packs/a|/roms/game.sfc|loop=1");
    // The fake still reports 0. The model marks itself as importing at once, without waiting for
    // the next poll.
    EXPECT_EQ(m->custom_status.state, 1);
    EXPECT_STREQ(m->custom_status.message, "Importing custom content...");
}

TEST_F(CustomContent, ReviewIsBuiltCheckedAndSubmitted) {
    const char* const broken = "Some import details could not be loaded. Cancel and try again.";
    // One above the limit: 257 entries are turned down, while 256 pass further down.
    importer.wait_for_review(257);
    poll();
    EXPECT_STREQ(m->custom_content_message, "Too many import details to review. Cancel and try again.");
    EXPECT_FALSE(m->custom_review_ready);

    // Broken reviews: a repeated id, a kind above 1, options without a count, a missing entry.
    const auto broken_by = [&](const std::function<void()>& spoil) {
        // Goes through idle first, so that the next 4 is a new review and not the one already
        // dealt with.
        importer.status.state = 0;
        poll();
        importer.wait_for_review(3);
        // The damage is done between filling and polling, as the poll is what reads the entries.
        spoil();
        poll();
        EXPECT_STREQ(m->custom_content_message, broken);
        EXPECT_FALSE(m->custom_review_ready);
        // A broken review is dropped whole; the good entries in it are not kept for the user to
        // submit.
        EXPECT_EQ(m->custom_review_entries, nullptr);
    };
    // The ids were track0, track1 and track2, so the third now repeats the first.
    broken_by([&] { std::strcpy(importer.review[2].id, "track0"); });
    broken_by([&] { importer.review[1].kind = 2; });
    // wait_for_review left option_count at 0, so this choice has nothing to choose from.
    broken_by([&] { importer.review[1].kind = 1; });
    // The count promises an index 3, but review_get returns 0 for it.
    broken_by([&] { importer.review_count = 4; });
    broken_by([&] { importer.review[0].id[0] = '\0'; });
    // Back to the list's size, or the next review would report 4 of its 256 entries.
    importer.review_count = -1;

    importer.status.state = 0;
    poll();
    // Kind 1 makes these choices with one option each, so the limit is met with entries that need
    // their options looked up, not just with plain text fields.
    importer.wait_for_review(256, 1);
    poll();
    ASSERT_TRUE(m->custom_review_ready);
    EXPECT_EQ(m->custom_review_count, 256);
    EXPECT_STREQ(m->custom_review_summaries[255].id, "track255");
    EXPECT_EQ(launcher_model_custom_content_review_submit(m.get()), 1);
    EXPECT_EQ(importer.submitted, 256);
    // Submit moves the model on by itself, while the fake still reports 4; with the ready flag
    // gone, the review is no longer open.
    EXPECT_EQ(m->custom_status.state, 1);
    EXPECT_STREQ(m->custom_status.message, "Importing...");
    EXPECT_FALSE(m->custom_review_ready);

    importer.wait_for_review(2);
    poll();
    // Cancel, too, changes the model without a poll: it goes back to idle and lets go of the
    // entries.
    EXPECT_EQ(launcher_model_custom_content_review_cancel(m.get()), 1);
    EXPECT_EQ(m->custom_status.state, 0);
    EXPECT_EQ(m->custom_review_entries, nullptr);
}

TEST_F(CustomContent, ThisProgramOffersNone) {
    // Static because TearDown releases the model after this body has ended, and the model was
    // built from pointers to this host.
    static PsxHost psx;
    // The assignment below destroys this model, and TearDown will release just the new one, so
    // this one is released by hand.
    launcher_model_release(m.get());
    m = built_model(&psx.settings, &psx.info);
    EXPECT_EQ(launcher_model_custom_content_available(m.get()), 0);
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "msu1", "/a", nullptr));
    EXPECT_EQ(launcher_model_custom_content_open_folder(m.get(), "msu1"), 0);
    HolvanLauncherCMusicChoice choice;
    EXPECT_EQ(launcher_model_music_choice_get(m.get(), 0, &choice), 0);
    // Without a provider the calls decline silently and leave no message behind.
    EXPECT_STREQ(m->custom_content_message, "");
}

}  // namespace

namespace {

// The braces zero the fields not set here. The tests leave patterns empty for folder types, which
// are picked without a file filter.
HolvanLauncherCCustomContentType content_type(const char* id, bool folder, const char* patterns = "") {
    HolvanLauncherCCustomContentType t{};
    std::snprintf(t.id, sizeof t.id, "%s", id);
    std::snprintf(t.patterns, sizeof t.patterns, "%s", patterns);
    std::snprintf(t.pattern_label, sizeof t.pattern_label, "%s", "Content packs");
    t.folder = folder ? 1 : 0;
    return t;
}

// Kind, note and warnings stay empty; a test that wants them fills them in itself.
HolvanLauncherCCustomContentEntry content_entry(const char* id, const char* name, int removable) {
    HolvanLauncherCCustomContentEntry e{};
    std::snprintf(e.id, sizeof e.id, "%s", id);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.removable = removable;
    return e;
}

TEST_F(CustomContent, PatternsAndImportNames) {
    // The text is split at commas, trimmed of spaces and tabs, and rid of blanks: of the five
    // pieces here, three remain. Empty and null text give an empty list.
    EXPECT_EQ(content_patterns(" *.msu ,\t*.pcm\t,, ,*.zip"), (std::vector<std::string>{"*.msu", "*.pcm", "*.zip"}));
    EXPECT_TRUE(content_patterns("").empty());
    EXPECT_TRUE(content_patterns(nullptr).empty());
    // A file loses just its last extension, so archive.tar.gz keeps .tar; a folder loses its
    // trailing slash; a path without a name in it gets a stock title.
    const struct {
        const char* path;
        bool folder;
        const char* name;
    } cases[] = {
        {"/packs/Forest Theme.zip", false, "Forest Theme"},
        {"/packs/archive.tar.gz", false, "archive.tar"},
        {"/packs/README", false, "README"},
        {"/music/Orchestral/", true, "Orchestral"},
        {"/music/Orchestral", true, "Orchestral"},
        {"/", true, "Custom content"},
        {"", false, "Custom content"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_import_name(c.path, c.folder), c.name) << c.path;
}

TEST_F(CustomContent, ViewFilePickWaitsForTheName) {
    const auto drive = view();
    content_pick(m.get(), content_type("skin", false, " *.zip ,\t*.7z"));
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_EQ(g_picker.kind, 0);
    EXPECT_STREQ(g_picker.title, "Import custom content");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.zip", "*.7z"}));
    // Copied so that it can be run several times, whatever happens to g_picker in between.
    PickDone done = g_picker.on_done;
    done(nullptr);  // cancelled: nothing changes
    done("");
    EXPECT_FALSE(m->custom_naming_open);
    std::snprintf(m->custom_content_message, sizeof m->custom_content_message, "%s", "old");
    // Refused whole: the pending path stays empty instead of holding the first part of a path that
    // leads elsewhere.
    done(std::string(1024, 'p').c_str());
    EXPECT_STREQ(m->custom_content_message, "The selected path is too long to import.");
    EXPECT_STREQ(m->custom_pending_path, "");
    done("/packs/Forest Theme.zip");
    // The pick just parks its type, path and suggested name in the model; the import itself waits
    // for the dialog. The message of the refused pick is wiped as well.
    EXPECT_TRUE(m->custom_naming_open);
    EXPECT_STREQ(m->custom_pending_type, "skin");
    EXPECT_STREQ(m->custom_pending_path, "/packs/Forest Theme.zip");
    EXPECT_STREQ(m->custom_pending_name, "Forest Theme");
    EXPECT_STREQ(m->custom_content_message, "");
    EXPECT_TRUE(importer.imported.empty());
}

TEST_F(CustomContent, ViewMusicPickImportsAtOnce) {
    const auto drive = view();
    // A type whose id equals one of these two gets the music titles and skips the naming dialog.
    m->custom_music_file_type = "msu_pack";
    m->custom_music_folder_type = "msu_folder";
    content_pick(m.get(), content_type("msu_pack", false, "*.msu"));
    EXPECT_STREQ(g_picker.title, "Import music pack");
    content_pick(m.get(), content_type("msu_folder", true));
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_EQ(g_picker.kind, 2);
    EXPECT_STREQ(g_picker.title, "Import music folder");
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/roms/game.sfc");
    // The path goes on as picked, slash included, while the name taken from it, Orchestral,
    // travels as the last part of the request because no dialog asks for one.
    g_picker.on_done("/music/Orchestral/");
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CUSTOM_CONTENT);
    EXPECT_FALSE(m->custom_naming_open);
    EXPECT_EQ(importer.imported, "msu_folder|/music/Orchestral/|/roms/game.sfc|Orchestral");
    // Only an exact match is a music type.
    content_pick(m.get(), content_type("MSU_PACK", true));
    EXPECT_STREQ(g_picker.title, "Import custom content folder");
}

TEST_F(CustomContent, ViewButtonsFollowTheTypes) {
    const auto drive = view();
    UiDrive& ui = *drive;
    // The type without an id gets no button, so "Import..." is missing although a file type is
    // listed.
    importer.types = {content_type("", false), content_type("msu_folder", true)};
    ui.show();
    EXPECT_TRUE(ui.has("Custom Content"));
    EXPECT_TRUE(ui.has("Music packs replace the game's soundtrack."));
    EXPECT_FALSE(ui.item("Import..."));
    float import_y = 0, open_y = 0, import_x = 0, open_x = 0;
    ASSERT_TRUE(ui.item("Import folder...", &import_x, &import_y));
    ASSERT_TRUE(ui.item("Open folder", &open_x, &open_y));
    EXPECT_EQ(import_y, open_y);  // on one line
    EXPECT_GT(open_x, import_x);
    ASSERT_TRUE(ui.click("Open folder"));
    EXPECT_EQ(importer.opened, "");
    EXPECT_TRUE(ui.has("No custom content installed yet."));

    ASSERT_TRUE(ui.click("Import folder..."));
    EXPECT_TRUE(g_picker.is_open);
    EXPECT_STREQ(g_picker.title, "Import custom content folder");
    // While the browser or the naming dialog is open, or an import runs, no second pick starts.
    const auto refused = [&] {
        // Emptied first, so that an open picker can come from this click alone. The result of
        // click() is ignored, as it is true for a disabled button too.
        g_picker = BuiltinPicker{};
        ui.click("Import folder...");
        return !g_picker.is_open;
    };
    m->custom_naming_open = 1;
    EXPECT_TRUE(refused());
    // Lifted again, so that the next refusal is down to the running import.
    m->custom_naming_open = 0;
    importer.status.state = 1;
    poll();
    EXPECT_TRUE(refused());
}

TEST_F(CustomContent, ViewStatusLines) {
    const auto drive = view();
    UiDrive& ui = *drive;
    importer.status.state = 1;
    importer.status.progress = -1;
    std::snprintf(importer.status.details, sizeof importer.status.details, "%s", "Reading track 3 of 12");
    poll();
    ui.show();
    // The importer sent no message, so the view words the state itself and still draws the
    // importer's details.
    EXPECT_TRUE(ui.has("Importing custom content..."));
    EXPECT_TRUE(ui.has("Reading track 3 of 12"));
    // Drops the details and progress of the running import before the next state is set.
    importer.status = {};
    importer.status.state = 2;
    poll();
    ui.show();
    EXPECT_TRUE(ui.has("Import complete."));
    importer.status.state = 3;
    std::snprintf(importer.status.message, sizeof importer.status.message, "%s", "The pack has no tracks.");
    poll();
    ui.show();
    EXPECT_TRUE(ui.has("The pack has no tracks."));
    // The importer's own message takes the place of the stock failure line instead of joining it.
    EXPECT_FALSE(ui.has("Import failed."));
}

TEST_F(CustomContent, ViewReviewSubmitsTheEditedValues) {
    const auto drive = view();
    UiDrive& ui = *drive;
    importer.wait_for_review(2);
    // The first entry becomes a choice whose note, "loop", is its current value. That value is
    // looked up among the option ids, which is how the form comes to show "Loop forever". The
    // second entry stays a text field.
    importer.review[0].kind = 1;
    importer.review[0].option_count = 2;
    std::snprintf(importer.review[0].name, sizeof importer.review[0].name, "%s", "Loop mode");
    std::snprintf(importer.review[0].note, sizeof importer.review[0].note, "%s", "loop");
    std::snprintf(importer.review[1].description, sizeof importer.review[1].description, "%s", "Shown in the menu.");
    importer.options = {{"once", "Play once"}, {"loop", "Loop forever"}};
    poll();
    ASSERT_TRUE(m->custom_review_ready);
    ui.show();
    EXPECT_TRUE(ui.has("Review your content"));
    EXPECT_TRUE(ui.has("Loop mode"));
    EXPECT_TRUE(ui.has("Loop forever"));  // the preview names the current value's option
    EXPECT_TRUE(ui.has("track1"));        // a field without a label shows its identifier
    EXPECT_TRUE(ui.has("Shown in the menu."));
    // The fake takes two entries when the last note reads "note 1", so this value decides whether
    // the submit succeeds.
    std::snprintf(m->custom_review_summaries[1].note, sizeof m->custom_review_summaries[1].note, "%s", "note 1");
    ASSERT_TRUE(ui.click("##review_import"));
    EXPECT_EQ(importer.submitted, 2);
    EXPECT_EQ(m->custom_status.state, 1);

    // Right after a submit the model has set itself to importing; a poll that finds state 4 still
    // has to build the new review.
    importer.wait_for_review(1);
    poll();
    ui.show();
    ASSERT_TRUE(ui.click("Cancel"));
    EXPECT_EQ(m->custom_status.state, 0);
}

TEST_F(CustomContent, ViewEntriesAndRemoval) {
    const auto drive = view();
    UiDrive& ui = *drive;
    // Without a name, the row falls back on the id, pack-7.
    HolvanLauncherCCustomContentEntry unnamed = content_entry("pack-7", "", 0);
    std::snprintf(unnamed.kind, sizeof unnamed.kind, "%s", "Music pack");
    std::snprintf(unnamed.note, sizeof unnamed.note, "%s", "Needs version 2 of the game.");
    unnamed.note_warning = 1;
    std::snprintf(unnamed.warning, sizeof unnamed.warning, "%s", "Two tracks are missing");
    std::snprintf(unnamed.warning_details, sizeof unnamed.warning_details, "%s", "track 4, track 9");
    importer.entries = {unnamed, content_entry("forest", "Forest Theme", 1)};
    ui.show();
    EXPECT_TRUE(ui.has("pack-7"));
    EXPECT_TRUE(ui.has("(Music pack)"));
    EXPECT_TRUE(ui.has("Needs version 2 of the game."));
    EXPECT_TRUE(ui.has("Two tracks are missing (?)"));
    EXPECT_TRUE(ui.has("Forest Theme"));
    ASSERT_TRUE(ui.click("Open folder"));  // the last entry's
    EXPECT_EQ(importer.opened, "forest");

    // Refused without an error text, so the model's own line is expected first and the importer's
    // reason the second time.
    importer.remove_ok = 0;
    // This opens a confirmation, and the frame drawn next puts its "Remove" button on screen. The
    // importer is asked once that second button is clicked.
    ASSERT_TRUE(ui.click("Remove..."));
    ui.show();
    ASSERT_TRUE(ui.click("Remove"));
    EXPECT_EQ(importer.removed, "forest");
    EXPECT_STREQ(m->custom_content_message, "Could not remove this pack.");
    importer.error = "The pack is in use.";
    ASSERT_TRUE(ui.click("Remove..."));
    ui.show();
    ASSERT_TRUE(ui.click("Remove"));
    EXPECT_STREQ(m->custom_content_message, "The pack is in use.");
    // The refusal is stored in the model during the click and appears on screen with the next
    // draw.
    ui.show();
    EXPECT_TRUE(ui.has("The pack is in use."));
}

TEST_F(CustomContent, ViewNamingDialogImports) {
    // Called for its setup of the picker and the status texts; what gets drawn below is the shell.
    const auto drive = view();
    m->view = LAUNCHER_VIEW_CUSTOM_CONTENT;
    UiDrive shell([this](const LauncherTheme* th) { draw_ui(m.get(), th, 1100); });
    content_pick(m.get(), content_type("skin", false, "*.zip"));
    g_picker.on_done("/packs/Forest.zip");
    // on_done was called directly, so the browser is put away by hand too and the naming dialog
    // has the screen to itself.
    g_picker = BuiltinPicker{};
    shell.show();
    EXPECT_TRUE(shell.has("Content name"));
    ASSERT_TRUE(shell.click("Import"));
    // The first 23 characters are the type, the path and their separators, and the last 7 are
    // "|Forest", the name the dialog was prefilled with. The game's path between them is not
    // compared.
    EXPECT_EQ(importer.imported.substr(0, 23), "skin|/packs/Forest.zip|");
    EXPECT_EQ(importer.imported.substr(importer.imported.size() - 7), "|Forest");
    EXPECT_FALSE(m->custom_naming_open);
}

// The header leads to the view, and the shell reads the importer's status every frame, so a
// review the importer starts waiting for shows without anyone polling by hand.
TEST_F(CustomContent, ShellOpensTheViewAndFollowsTheImporter) {
    // view() is not used here, so the filler has to be switched off by hand for the shell to show
    // real status texts.
    importer.garble = false;
    UiDrive shell([this](const LauncherTheme* th) { draw_ui(m.get(), th, 1100); });
    // Starts elsewhere, so that arriving at the view is the click's doing.
    m->view = LAUNCHER_VIEW_DASHBOARD;
    shell.show();
    ASSERT_TRUE(shell.click("Custom Content"));
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CUSTOM_CONTENT);
    importer.wait_for_review(1);
    shell.show();
    EXPECT_EQ(m->custom_status.state, 4);
    EXPECT_EQ(m->custom_review_ready, 1);
    EXPECT_TRUE(shell.has("Review your content"));
}

TEST_F(CustomContent, ThisProgramDrawsNone) {
    static PsxHost psx;
    launcher_model_release(m.get());
    m = built_model(&psx.settings, &psx.info);
    // Set by hand, since the header offers no way to this view without a provider.
    m->view = LAUNCHER_VIEW_CUSTOM_CONTENT;
    m->custom_naming_open = 1;  // even a stray flag opens nothing
    UiDrive ui([this](const LauncherTheme* th) {
        ImGui::Begin("content", nullptr, ImGuiWindowFlags_NoSavedSettings);
        draw_custom_content(m.get(), *th);
        draw_rom_patch(m.get(), *th);
        draw_cartridge_library(m.get(), true);
        ImGui::End();
    });
    ui.show();
    // The collected text begins with the window's own title, "content", 7 letters long. Past it
    // there may be just spaces and line breaks if the three draw calls put out nothing.
    EXPECT_EQ(ui.shown().find_first_not_of(" \n", std::strlen("content")), std::string::npos) << ui.shown();
    UiDrive shell([this](const LauncherTheme* th) { draw_ui(m.get(), th, 1100); });
    // The same model once more in the whole shell, where the header's link and the naming dialog
    // would show.
    shell.show();
    EXPECT_FALSE(shell.has("Custom Content"));
    EXPECT_FALSE(shell.has("Content name"));
}

}  // namespace
