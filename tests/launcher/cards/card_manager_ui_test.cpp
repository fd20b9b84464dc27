// The memory-card manager over a scripted card service, on the headless ImGui context: the view
// rebuild, the commands and their notices, the close and exit guard, revision checks of the
// confirmations, drops, the dialogs' requests and completions, the panes' enabled actions, `fit`
// and the icon clock; and the file dialog record the card dialogs are built from.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/card_picker.h"
#include "tests/launcher/cards/fake_card_service.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace cm = card_manager_ui;

// The manager over the fake service, drawn on the headless context.
struct Manager {
    // Members are destroyed in reverse order, so the drawing goes before the model it uses, and
    // the model before the host settings it was built from.
    FakeCardService fake;
    PsxHost host;
    std::unique_ptr<LauncherModel> model = built_model(&host.settings, &host.info);
    UiDrive ui{[this](const LauncherTheme*) { cm::draw(model.get()); }};

    // Starts the manager with scripted cards; a negative count leaves that slot without one. The
    // shutdown comes first because the manager's state is global and could still hold what another
    // test left.
    Manager(int saves1 = 2, int saves2 = 1) {
        cm::shutdown();
        if (saves1 >= 0) fake.slots[0].card("/cards/card1.mcd", saves1, 10);
        if (saves2 >= 0) fake.slots[1].card("/cards/card2.mcd", saves2, 20);
        const char* const paths[2] = {"/cards/card1.mcd", "/cards/card2.mcd"};
        EXPECT_TRUE(cm::start(&fake.table, paths));
        // Start itself sends an open for both cards. Dropping those requests lets a test compare
        // the list with just the commands it caused.
        fake.requests.clear();
        ui.show();
    }
    // Runs before the members go away, so the manager lets go of the service table while the fake
    // still exists.
    ~Manager() { cm::shutdown(); }
    // Marks a slot's draft dirty (as a copy into it would).
    void dirty(int slot, bool on = true) {
        // Both copies are set: the service's snapshot, from which a rebuild takes the flag, and
        // the manager's view, which is read before the next rebuild. The revision stays as it was.
        fake.slots[slot].snap.dirty = on;
        cm::cards[slot].dirty = on;
    }
    // A scripted answer: Discard and Save leave the slot clean.
    void clean_on_discard_and_save() {
        // Without this hook the fake's snapshot stays dirty after a save or discard, and the guard
        // would keep asking about the same card.
        fake.on_run = [](const HolvanCardRequest& r, FakeCardSlot* s) {
            if (r.op == HOLVAN_CARD_DISCARD || r.op == HOLVAN_CARD_SAVE) {
                s[r.slot].snap.dirty = 0;
                ++s[r.slot].snap.revision;
            }
        };
    }
};

// A dialog stand-in: chooses `g_choice` (or cancels when it is empty) and remembers the request.
std::string g_choice;
// The stubs are plain functions without captures, so their input and what they saw pass through
// these globals.
cardpicker::Dialog g_seen;
uint32_t g_error_code;
// Returns 0 for cancel and for failure alike; the error code read afterwards tells the two apart.
int choose_stub(cardpicker::Dialog& d) {
    g_seen = d;
    if (g_choice.empty()) return 0;
    d.file = g_choice;
    return 1;
}
uint32_t error_stub() { return g_error_code; }

// Buttons merely record a request in the picker. This call shows the dialog and runs its
// completion between frames, with the error code at zero so that an empty choice counts as a
// cancel.
void run_dialog(const std::string& choice) {
    g_choice = choice;
    g_error_code = 0;
    cm::run_pending_pick(nullptr, choose_stub, error_stub);
}

TEST(CardManagerUi, RebuildsTheViewFromASnapshot) {
    FakeCardSlot slot;
    slot.card("/c/card1.mcd", 4);
    slot.snap.writable = 0;
    // Bits 0 to 14 stand for the card's 15 blocks, so only block 0 may come out as used.
    slot.snap.used_mask = 0x8001;  // bit 15 is no block
    slot.entries[1].frame_count = 2;
    slot.entries[2].frame_count = 0;
    // Pixel 5 starts at byte 5 * 4 = 20 of the view's icon. The value is stored low byte first, so
    // byte 20 is 0x00 and byte 21 is 0xFF.
    slot.entries[1].icon[1][5] = 0xFF00FF00u;
    slot.sync();
    cardview::View v;
    // Index 3 is the last of four saves, so the selection is just within range and survives the
    // rebuild.
    v.selected = 3;
    cardview::rebuild(v, &slot.snap);
    EXPECT_TRUE(v.read_only);
    EXPECT_FALSE(v.writable);
    EXPECT_EQ(v.selected, 3);
    ASSERT_EQ(v.card.saves.size(), 4u);
    EXPECT_EQ(v.card.saves[1].icon.size(), 2u);
    EXPECT_EQ(v.card.saves[1].icon[1][20], 0x00);
    EXPECT_EQ(v.card.saves[1].icon[1][21], 0xFF);
    EXPECT_TRUE(v.card.saves[2].icon.empty());
    EXPECT_TRUE(v.used[0]);
    for (int i = 1; i < 15; ++i) EXPECT_FALSE(v.used[i]) << i;
    EXPECT_TRUE(v.card.errors.empty()) << "an empty error adds no line";
    EXPECT_EQ(v.card.saves[0].file, "SAVE0");

    // One save fewer: the selection is out of range and goes.
    slot.card("/c/card1.mcd", 3);
    slot.error = "Block 4 belongs to no save.";
    slot.sync();
    cardview::rebuild(v, &slot.snap);
    EXPECT_EQ(v.selected, -1);
    ASSERT_EQ(v.card.errors.size(), 1u);
    const cardview::View before = v;
    // A missing snapshot leaves the view as it was, so a pane keeps showing the last known card.
    cardview::rebuild(v, nullptr);
    EXPECT_EQ(v.card.saves.size(), before.card.saves.size());
    EXPECT_EQ(v.path, before.path);
    EXPECT_EQ(v.revision, before.revision);
}

TEST(CardManagerUi, FailedCommandsLeaveTheirMessageAndTheViews) {
    // With no service running, the raw command throws. The actions used further down turn such a
    // failure into the notice instead.
    cm::shutdown();
    try {
        cm::command(HOLVAN_CARD_SAVE, 0, 0, 0, {}, true, cm::kViewRevision);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No card service");
    }
    Manager mgr;
    const uint64_t rev = cm::cards[0].revision;
    mgr.fake.fail_with = "The card is busy.";
    // The braces name the source slot, the save's index and the revision it was seen at; the last
    // argument is the target slot.
    cm::copy_entry({0, 1, rev}, 1);
    EXPECT_EQ(cm::notice, "The card is busy.");
    EXPECT_EQ(cm::cards[0].revision, rev);
    EXPECT_EQ(cm::cards[1].card.saves.size(), 1u);
    mgr.fake.fail_with.clear();
    // A failure without text must still replace the notice, or the earlier "busy" message would
    // seem to belong to this command.
    mgr.fake.fail_empty = true;
    cm::copy_entry({0, 1, rev}, 1);
    EXPECT_EQ(cm::notice, "");
    // The request carried what the drag named.
    const HolvanCardRequest& r = mgr.fake.requests.back().r;
    EXPECT_EQ(r.op, HOLVAN_CARD_COPY);
    EXPECT_EQ(r.slot, 0);
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.target, 1);
    EXPECT_EQ(r.revision, rev);
}

TEST(CardManagerUi, StartOpensBothCardsAndAFailedOpenShowsWhy) {
    FakeCardService fake;
    fake.slots[0].card("/cards/card1.mcd", 1);
    fake.fail_with.clear();
    int runs = 0;
    fake.on_run = [&](const HolvanCardRequest&, FakeCardSlot*) { ++runs; };
    // The second open fails: the table answers from a flag the callback cannot reach, so the
    // failure is scripted by failing every run after the first.
    fake.table.run = [](void* h, const HolvanCardRequest* r, char* error, int size) -> int {
        auto* f = static_cast<FakeCardService*>(h);
        f->requests.push_back({*r, r->path});
        if (r->slot == 1) {
            std::snprintf(error, size_t(size), "Cannot read /cards/card2.mcd: No such file");
            return 0;
        }
        return 1;
    };
    const char* const paths[2] = {"/cards/card1.mcd", "/cards/card2.mcd"};
    ASSERT_TRUE(cm::start(&fake.table, paths));
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[0].r.op, HOLVAN_CARD_OPEN);
    EXPECT_EQ(fake.requests[0].path, "/cards/card1.mcd");
    EXPECT_EQ(fake.requests[1].path, "/cards/card2.mcd");
    EXPECT_TRUE(cm::open);
    EXPECT_TRUE(cm::cards[0].loaded);
    EXPECT_EQ(cm::cards[0].selected, -1);
    EXPECT_EQ(cm::notice, "Cannot read /cards/card2.mcd: No such file");
    // The failed slot keeps both the reason and the path, so its pane can name the card it could
    // not open.
    EXPECT_EQ(cm::cards[1].unavailable, cm::notice);
    EXPECT_EQ(cm::cards[1].path, fs::path("/cards/card2.mcd"));
    {
        // The inner scope ends the drawing before the service is shut down below.
        PsxHost host;
        auto model = built_model(&host.settings, &host.info);
        UiDrive ui([&](const LauncherTheme*) { cm::draw(model.get()); });
        ui.show();
        EXPECT_TRUE(ui.has("Unavailable: Cannot read /cards/card2.mcd")) << ui.shown();
        EXPECT_TRUE(ui.has("card2.mcd"));
    }
    cm::shutdown();
    EXPECT_EQ(fake.destroyed, 1);
    EXPECT_FALSE(cm::open);

    FakeCardService none;
    // When the service cannot be created, start returns false and the manager stays closed with
    // the reason in the notice.
    none.create_fails = true;
    EXPECT_FALSE(cm::start(&none.table, paths));
    EXPECT_EQ(cm::notice, "Cannot create card service");
    EXPECT_FALSE(cm::open);
    cm::shutdown();
}

TEST(CardManagerUi, CloseGuardAsksCardOneFirstThenCardTwo) {
    {
        Manager mgr;
        // The guard is driven directly: the action says what to do once no card is dirty, and
        // continue_guard either does it or leaves a question open for the next frame.
        cm::guard.action = cm::kClose;
        cm::continue_guard();
        EXPECT_FALSE(cm::open) << "clean cards close at once";
    }
    {
        Manager mgr;
        mgr.clean_on_discard_and_save();
        mgr.dirty(1);
        cm::guard.action = cm::kClose;
        cm::continue_guard();
        EXPECT_TRUE(cm::open);
        mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("Memory Card 2 has unsaved changes.")) << mgr.ui.shown();
        ASSERT_TRUE(mgr.ui.click("Discard Changes"));
        EXPECT_FALSE(cm::open);
        // Card 1 is clean, so it is skipped without a request, and the click on the button counts
        // as the confirmation the service is sent.
        EXPECT_EQ(mgr.fake.ops(), std::vector<int>{HOLVAN_CARD_DISCARD});
        EXPECT_EQ(mgr.fake.requests[0].r.slot, 1);
        EXPECT_EQ(mgr.fake.requests[0].r.confirmed, 1);
    }
    {
        Manager mgr;
        mgr.clean_on_discard_and_save();
        mgr.dirty(0);
        mgr.dirty(1);
        cm::guard.action = cm::kClose;
        cm::continue_guard();
        mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("Memory Card 1 has unsaved changes.")) << mgr.ui.shown();
        // Saving card 1 moves the guard on to card 2 rather than closing, since each dirty card
        // needs its own answer.
        ASSERT_TRUE(mgr.ui.click("Save and Continue"));
        EXPECT_EQ(cm::notice, "Memory Card 1 saved. Backups verified.");
        EXPECT_TRUE(cm::open);
        mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("Memory Card 2 has unsaved changes.")) << mgr.ui.shown();
        ASSERT_TRUE(mgr.ui.click("Discard Changes"));
        EXPECT_FALSE(cm::open);
        EXPECT_EQ(mgr.fake.ops(), (std::vector<int>{HOLVAN_CARD_SAVE, HOLVAN_CARD_DISCARD}));
    }
}

// "Save As and Continue" settles the guard in the dialog's completion, between frames: the
// Unsaved card changes dialog must close then too, not stay over the manager as an empty modal.
TEST(CardManagerUi, AGuardSettledBetweenFramesClosesItsDialog) {
    Manager mgr;
    // A save-as cleans the draft and an open swaps in an empty card, so the guard can run to its
    // end here.
    mgr.fake.on_run = [](const HolvanCardRequest& r, FakeCardSlot* s) {
        if (r.op == HOLVAN_CARD_SAVE_AS) s[r.slot].snap.dirty = 0;
        if (r.op == HOLVAN_CARD_OPEN) s[r.slot].card(r.path, 0, 40);
    };
    mgr.dirty(1);
    mgr.ui.show();
    // The part after # picks the pane, so this is the button of card 2, slot 1.
    ASSERT_TRUE(mgr.ui.click("Open Card#2"));
    // The chosen file is not opened yet. The guard remembers it while the dirty card is settled.
    run_dialog("/cards/other.mcd");
    EXPECT_EQ(cm::guard.action, cm::kOpenOther) << "a dirty card asks first";
    mgr.ui.show();
    EXPECT_TRUE(mgr.ui.has("Memory Card 2 has unsaved changes.")) << mgr.ui.shown();
    ASSERT_TRUE(mgr.ui.click("Save As and Continue"));
    ASSERT_TRUE(cm::picker.active);
    // One completion does both steps: it saves the draft to kept.mcd, then opens the file chosen
    // first. The slot must therefore end at other.mcd and not at kept.mcd.
    run_dialog("/cards/kept.mcd");
    EXPECT_EQ(mgr.fake.ops(), (std::vector<int>{HOLVAN_CARD_SAVE_AS, HOLVAN_CARD_OPEN}));
    EXPECT_EQ(cm::guard.action, cm::kNone);
    EXPECT_EQ(cm::cards[1].path, fs::path("/cards/other.mcd"));
    // The panes take clicks again.
    cm::cards[0].selected = 0;
    mgr.ui.show();
    ASSERT_TRUE(mgr.ui.click("Details#1"));
    EXPECT_TRUE(cm::details) << "a dialog left open still covers the manager";
}

TEST(CardManagerUi, ExitWaitsForTheGuardAndKeepEditingStays) {
    Manager mgr;
    mgr.clean_on_discard_and_save();
    // A quit may arrive with the manager closed, and a dirty draft still has to hold it.
    cm::open = false;
    EXPECT_FALSE(cm::hold_quit()) << "clean cards never hold a quit";
    mgr.dirty(0);
    // Besides answering true, the call reopens the manager and sets the guard, so that the user
    // sees why the program stays.
    EXPECT_TRUE(cm::hold_quit());
    EXPECT_TRUE(cm::open);
    EXPECT_EQ(cm::guard.action, cm::kExit);
    mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("Memory Card 1 has unsaved changes.")) << mgr.ui.shown();
    ASSERT_TRUE(mgr.ui.click("Keep Editing"));
    // Keep Editing drops the pending exit altogether, so only another quit can bring the question
    // back.
    EXPECT_EQ(cm::guard.action, cm::kNone);
    EXPECT_TRUE(cm::open);
    EXPECT_FALSE(cm::exit_ready);
    EXPECT_TRUE(cm::hold_quit()) << "a new quit asks again";
    ASSERT_TRUE(mgr.ui.click("Discard Changes"));
    // The discard settles the last dirty card. The exit is marked ready and the manager closes,
    // and the next quit passes.
    EXPECT_TRUE(cm::exit_ready);
    EXPECT_FALSE(cm::open);
    EXPECT_FALSE(cm::hold_quit());
}

TEST(CardManagerUi, ConfirmationsStopWhenTheRevisionMoved) {
    Manager mgr;
    mgr.dirty(0);
    cm::save_prompt.open = true;
    cm::save_prompt.slot = 0;
    // A revision one off from the card's stands for a draft that changed while the prompt was
    // open.
    cm::save_prompt.revision = cm::cards[0].revision + 1;
    mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("Save Memory Card 1?")) << mgr.ui.shown();
    ASSERT_TRUE(mgr.ui.click("Save"));
    EXPECT_EQ(cm::notice, "Draft changed after confirmation was opened; review and save again.");
    EXPECT_FALSE(cm::save_prompt.open);
    // The mismatch is caught in the manager, before anything reaches the service, and the prompt
    // closes so that the user has to start over.
    EXPECT_TRUE(mgr.fake.requests.empty());

    cm::cards[0].selected = 1;
    mgr.ui.show();
    ASSERT_TRUE(mgr.ui.click("Delete#1"));
    ASSERT_TRUE(cm::delete_prompt.open);
    // The prompt keeps the index, file name and revision from the moment of the click, so that the
    // confirmation applies to the save the user was shown.
    EXPECT_EQ(cm::delete_prompt.index, 1u);
    EXPECT_EQ(cm::delete_prompt.file, "SAVE1");
    mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("Delete from Memory Card 1 draft?")) << mgr.ui.shown();
    cm::cards[0].revision += 5;  // another command changed the draft meanwhile
    ASSERT_TRUE(mgr.ui.click("Delete"));
    EXPECT_EQ(cm::notice, "Save selection changed; select it again");
    EXPECT_TRUE(mgr.fake.requests.empty());

    // The same path with the revision unchanged does reach the service, which shows that the
    // refusal above came from the revision alone.
    cm::cards[0].selected = 0;
    mgr.ui.show();
    ASSERT_TRUE(mgr.ui.click("Delete#1"));
    ASSERT_TRUE(mgr.ui.click("Delete"));
    ASSERT_EQ(mgr.fake.ops(), std::vector<int>{HOLVAN_CARD_DELETE});
    EXPECT_EQ(mgr.fake.requests[0].r.confirmed, 1);
    EXPECT_EQ(mgr.fake.requests[0].r.index, 0u);
    EXPECT_EQ(cm::notice, "Save removed from the draft. Use Save Card to write changes.");
}

TEST(CardManagerUi, ADropIsAcceptedOnlyAtTheExactSize) {
    Manager mgr;
    // A drag names its source slot, the save's index and the revision at which it began.
    const cardview::Drag drag{0, 1, 10};
    // Begins with the bytes of a valid drag but is larger, so a check for a minimum size would
    // wrongly accept it.
    struct Big {
        cardview::Drag d;
        char extra;
    } big{drag, 0};
    EXPECT_FALSE(cm::accept_drop(&drag, int(sizeof drag) - 1, 1));
    EXPECT_FALSE(cm::accept_drop(&big, int(sizeof big), 1));
    EXPECT_TRUE(mgr.fake.requests.empty());
    EXPECT_TRUE(cm::accept_drop(&drag, int(sizeof drag), 1));
    ASSERT_EQ(mgr.fake.ops(), std::vector<int>{HOLVAN_CARD_COPY});
    EXPECT_EQ(mgr.fake.requests[0].r.revision, 10u);
    EXPECT_EQ(cm::notice, "Save copied to the other card draft. Use Save Card to write it.");
}

TEST(CardManagerUi, ExportProposesTheSaveNameInTheCardFolder) {
    struct Case {
        const char* name;
        const char* proposed;
    };
    // Slashes, backslashes, colons and double dots are removed and .mcs is added at the end.
    // "a\b:c..d" becomes abcd, while the single dot of SAVE.mcs stays and the extension is added a
    // second time.
    const Case cases[] = {
        {"BASCUS-94228KART", "/cards/BASCUS-94228KART.mcs"},
        {"SAVE.mcs", "/cards/SAVE.mcs.mcs"},
        {"../../etc/passwd", "/cards/etcpasswd.mcs"},  // a foreign name never leaves the folder
        {"a\\b:c..d", "/cards/abcd.mcs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manager mgr;
        mgr.fake.slots[0].texts[2] = c.name;  // save 1's file name
        // The view copied the old name at start, so the card is opened again to rebuild it with
        // the new one.
        cm::command(HOLVAN_CARD_OPEN, 0, 0, 0, "/cards/card1.mcd", false, cm::kViewRevision);
        cm::cards[0].selected = 1;
        const uint64_t at_request = cm::cards[0].revision;
        cm::request_export(0);
        ASSERT_TRUE(cm::picker.active);
        EXPECT_EQ(cm::picker.kind, cardpicker::Kind::ExportSave);
        EXPECT_EQ(cm::picker.start, fs::path(c.proposed));
        // The draft moves on while the dialog is open. The export must still carry the earlier
        // revision, the one that goes with the save the user picked.
        cm::cards[0].revision = at_request + 3;
        mgr.fake.requests.clear();
        run_dialog("/out/chosen.mcs");
        EXPECT_EQ(g_seen.title, "Export PS1 save");
        ASSERT_EQ(mgr.fake.ops(), std::vector<int>{HOLVAN_CARD_EXPORT});
        EXPECT_EQ(mgr.fake.requests[0].path, "/out/chosen.mcs");
        EXPECT_EQ(mgr.fake.requests[0].r.index, 1u);
        EXPECT_EQ(mgr.fake.requests[0].r.revision, at_request) << "the revision of the request";
        EXPECT_EQ(cm::notice, "MCS exported. No card changed and no backup created.");
    }
}

TEST(CardManagerUi, CopyToAnUnopenedCardAsksForItFirst) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "chosen");
        Manager mgr(2, -1);
        // Resets the pane to one that has never loaded a card. The path set next is where the
        // dialog should start.
        cm::cards[1] = cardview::View{};
        cm::cards[1].path = "/cards/card2.mcd";
        cm::cards[0].selected = 1;
        mgr.ui.show();
        const uint64_t rev = cm::cards[0].revision;
        mgr.fake.on_run = [](const HolvanCardRequest& r, FakeCardSlot* s) {
            if (r.op == HOLVAN_CARD_OPEN) s[r.slot].card(r.path, 0, 30);
        };
        ASSERT_TRUE(mgr.ui.click("Copy to Card 2#1"));
        ASSERT_TRUE(cm::picker.active);
        EXPECT_EQ(cm::picker.kind, cardpicker::Kind::OpenCard);
        EXPECT_EQ(cm::picker.start, fs::path("/cards/card2.mcd"));
        run_dialog(cancel ? "" : "/cards/other.mcd");
        if (cancel) {
            // Cancelling drops the waiting copy together with the open, and leaves no notice since
            // nothing failed.
            EXPECT_TRUE(mgr.fake.requests.empty());
            EXPECT_EQ(cm::notice, "");
            continue;
        }
        // The copy waits for the open to succeed and then goes out with the slot, index and
        // revision from the click.
        ASSERT_EQ(mgr.fake.ops(), (std::vector<int>{HOLVAN_CARD_OPEN, HOLVAN_CARD_COPY}));
        EXPECT_EQ(mgr.fake.requests[0].r.slot, 1);
        EXPECT_EQ(mgr.fake.requests[0].path, "/cards/other.mcd");
        EXPECT_EQ(mgr.fake.requests[1].r.slot, 0);
        EXPECT_EQ(mgr.fake.requests[1].r.index, 1u);
        EXPECT_EQ(mgr.fake.requests[1].r.target, 1);
        EXPECT_EQ(mgr.fake.requests[1].r.revision, rev);
        EXPECT_EQ(cm::notice, "Save copied to the other card draft. Use Save Card to write it.");
    }
    // The chosen card does not open: the notice says why and the copy is dropped, also when the
    // open is tried again.
    Manager mgr(2, -1);
    cm::cards[1] = cardview::View{};
    cm::cards[0].selected = 0;
    mgr.fake.fail_with = "Cannot read /cards/gone.mcd";
    cm::copy_selected(0);
    run_dialog("/cards/gone.mcd");
    EXPECT_EQ(cm::notice, "Cannot read /cards/gone.mcd");
    EXPECT_EQ(cm::cards[1].unavailable, cm::notice);
    EXPECT_EQ(cm::cards[1].path, fs::path("/cards/gone.mcd"));
    EXPECT_EQ(cm::guard.action, cm::kOpenOther) << "the open stays pending";
    mgr.fake.fail_with.clear();
    // Trying the open again sends a second open and no copy, because the waiting copy ended with
    // the first failure.
    cm::continue_guard();
    EXPECT_EQ(mgr.fake.ops(), (std::vector<int>{HOLVAN_CARD_OPEN, HOLVAN_CARD_OPEN}));
    EXPECT_EQ(cm::guard.action, cm::kNone);
}

TEST(CardManagerUi, OneFileDialogAtATimeAndFailuresBecomeTheNotice) {
    Manager mgr;
    int called = 0;
    ASSERT_TRUE(cm::pick(cardpicker::Kind::ImportSave, "/cards", [&](const fs::path&) { ++called; }));
    // Refused while the first request waits. Its completion would add 10 to the counter, so a
    // mix-up between the two would show.
    EXPECT_FALSE(cm::pick(cardpicker::Kind::OpenCard, "/x", [&](const fs::path&) { called += 10; }));
    EXPECT_EQ(cm::notice, "A file selection is already pending");
    EXPECT_EQ(cm::picker.kind, cardpicker::Kind::ImportSave);
    g_choice.clear();
    // Set by hand because run_dialog clears the code. With no choice and a nonzero code, the
    // result is a failure and not a cancel.
    g_error_code = 12;
    cm::notice.clear();
    cm::run_pending_pick(nullptr, choose_stub, error_stub);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(cm::notice, "The Windows file dialog failed (code 12). No card was changed.");
    // The failed request is cleared as well, so the next pick is not turned away as still pending.
    EXPECT_FALSE(cm::picker.active);
    // A completion that throws (an import the service refuses) leaves its text.
    mgr.fake.fail_with = "Not a single save.";
    cm::request_import_dialog(0);
    EXPECT_EQ(cm::picker.start, fs::path("/cards"));
    run_dialog("/cards/x.mcs");
    EXPECT_EQ(cm::notice, "Not a single save.");
}

TEST(CardManagerUi, PaneActionsNeedASupportedCardAndASelection) {
    Manager mgr;
    mgr.fake.slots[0].snap.supported = 0;
    // The card is dirty as well as unsupported, so Save Card can only be off for lack of support.
    mgr.fake.slots[0].snap.dirty = 1;
    cm::command(HOLVAN_CARD_OPEN, 0, 0, 0, "/cards/card1.mcd", false, cm::kViewRevision);
    mgr.fake.requests.clear();
    cm::cards[0].selected = 0;
    mgr.ui.show();
    for (const char* label : {"Save Card#1", "Save Card As#1", "Import#1", "Export#1", "Copy to Card 2#1", "Delete#1"}) {
        SCOPED_TRACE(label);
        // The buttons must be drawn even when they are off; a click on a missing label would prove
        // nothing.
        ASSERT_TRUE(mgr.ui.item(label));
        mgr.ui.click(label);
        EXPECT_FALSE(cm::picker.active);
        EXPECT_FALSE(cm::save_prompt.open);
        EXPECT_FALSE(cm::delete_prompt.open);
    }
    EXPECT_TRUE(mgr.fake.requests.empty());
    // Details needs only a selection; one out of range is none.
    cm::cards[1].selected = 7;
    mgr.ui.show();
    mgr.ui.click("Details#2");
    EXPECT_FALSE(cm::details);
    cm::cards[1].selected = 0;
    mgr.ui.show();
    ASSERT_TRUE(mgr.ui.click("Details#2"));
    EXPECT_TRUE(cm::details);
    EXPECT_EQ(cm::details_slot, 1);
    mgr.ui.show();
        EXPECT_TRUE(mgr.ui.has("PS1 file: SAVE0")) << mgr.ui.shown();
    // "Save Card" on a clean, supported card is off; dirty it and the prompt opens.
    mgr.ui.click("Close");
    mgr.dirty(1);
    mgr.ui.show();
    ASSERT_TRUE(mgr.ui.click("Save Card#2"));
    EXPECT_TRUE(cm::save_prompt.open);
    // The prompt takes the revision at the click, which the confirmation later compares with the
    // card's.
    EXPECT_EQ(cm::save_prompt.revision, cm::cards[1].revision);
}

TEST(CardManagerUi, EmptyAndUnformattedPanes) {
    // Card 1 is open without saves and card 2 has none at all, so each pane has its own message.
    Manager mgr(0, -1);
    cm::cards[1] = cardview::View{};
    const std::string& shown = mgr.ui.show();
    EXPECT_NE(shown.find("No saves. Drop a save from the other card here."), std::string::npos) << shown;
    EXPECT_NE(shown.find("No card selected"), std::string::npos);
    EXPECT_NE(shown.find("Memory Card 2"), std::string::npos);
    EXPECT_EQ(shown.find("Unsaved changes"), std::string::npos);
    EXPECT_TRUE(mgr.ui.item("Open Card#2"));
    EXPECT_TRUE(mgr.ui.item("Refresh#2"));
    // A card that cannot be read as formatted must not invite a drop, so the damage message takes
    // the place of the empty hint.
    cm::cards[0].formatted = false;
    EXPECT_EQ(mgr.ui.show().find("No saves."), std::string::npos);
    EXPECT_TRUE(mgr.ui.has("Damaged card"));
}

TEST(CardManagerUi, FitShortensAtCharacterBoundaries) {
    ImGuiHeadless gui(800, 600);
    // Text can only be measured with a font inside a running frame, so the checks run in the
    // frame's callback.
    gui.frame([] {
        const float w = ImGui::CalcTextSize("Hello").x;
        EXPECT_EQ(cm::fit("Hello", w), "Hello");
        // The width is that of the expected result, dots included, so the cut must keep as many
        // characters as fit beside the dots.
        const std::string cut = cm::fit("Hello world, long title", ImGui::CalcTextSize("Hello w...").x);
        EXPECT_EQ(cut, "Hello w...");
        // Multi-byte characters go whole.
        const std::string jp = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88";
        const std::string short_jp = cm::fit(jp, ImGui::CalcTextSize(jp.c_str()).x - 1);
        // Each character takes three bytes, as do the dots, so a remainder would mean that one was
        // cut in half.
        EXPECT_EQ((short_jp.size() - 3) % 3, 0u) << short_jp;
        EXPECT_EQ(short_jp.substr(short_jp.size() - 3), "...");
        // When not even one character fits beside the dots, the dots stand alone.
        EXPECT_EQ(cm::fit("Wide", ImGui::CalcTextSize("W...").x - 1), "...");
    });
}

TEST(CardManagerUi, IconFramesFollowTheClock) {
    struct Case {
        size_t frames;
        double time;
        size_t shown;
    };
    // With two frames the picture changes between 0.31 and 0.33 s and is back at the first by 0.65
    // s. With three, the changes come soon after 0.21, by 0.45 and by 0.67 s. No frames or a
    // single one give 0 at the times tried.
    const Case cases[] = {{0, 5.0, 0},  {1, 0.9, 0},  {2, 0.31, 0}, {2, 0.33, 1}, {2, 0.65, 0},
                          {3, 0.21, 0}, {3, 0.23, 1}, {3, 0.45, 2}, {3, 0.67, 0}};
    for (const Case& c : cases) EXPECT_EQ(cm::icon_frame(c.frames, c.time), c.shown) << c.frames << " @ " << c.time;
}

TEST(CardPicker, TheDialogRecordFollowsTheRequest) {
    TempDir dir("card-pick");
    struct Case {
        cardpicker::Kind kind;
        const char* title;
        const char* ext;
        uint32_t flags;
        bool save;
    };
    // Both open kinds share one flag word and both save kinds another. The two words differ in two
    // bits: 0x1000 is set for opening and 0x2 for saving.
    const Case cases[] = {
        {cardpicker::Kind::OpenCard, "Open Card", "mcd", 0x81808, false},
        {cardpicker::Kind::SaveCardAs, "Save Card As", "mcd", 0x8080A, true},
        {cardpicker::Kind::ExportSave, "Export PS1 save", "mcs", 0x8080A, true},
        {cardpicker::Kind::ImportSave, "Import PS1 save", "mcs", 0x81808, false},
    };
    for (const Case& c : cases) {
        const cardpicker::Dialog d = cardpicker::dialog_for({c.kind, dir / "card1.mcd"});
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.default_extension, c.ext);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.save, c.save);
        // The path is split into folder and name. The card file itself does not exist here; its
        // parent folder is enough for the dialog to start in.
        EXPECT_EQ(d.initial_folder, dir.path());
        EXPECT_EQ(d.file, (dir / "card1.mcd").string());
        ASSERT_EQ(d.filters.size(), 2u);
        EXPECT_EQ(d.filters[1].second, "*.*");
    }
    EXPECT_EQ(cardpicker::dialog_for({cardpicker::Kind::OpenCard, {}}).filters[0].second, "*.mcd;*.mcr;*.mc;*.srm");
    // An existing folder: started in it with no name; a bare name: no initial folder.
    const cardpicker::Dialog folder = cardpicker::dialog_for({cardpicker::Kind::ImportSave, dir.path()});
    EXPECT_EQ(folder.initial_folder, dir.path());
    EXPECT_EQ(folder.file, "");
    const cardpicker::Dialog bare = cardpicker::dialog_for({cardpicker::Kind::OpenCard, "card1.mcd"});
    EXPECT_TRUE(bare.initial_folder.empty());
    EXPECT_EQ(bare.file, "card1.mcd");
    // A name of 40000 characters is dropped whole instead of being cut to a different, shorter
    // name.
    EXPECT_EQ(cardpicker::dialog_for({cardpicker::Kind::OpenCard, std::string(40000, 'a')}).file, "");
    // Cancel: nothing and no error; a failure: the error and no path.
    g_choice.clear();
    g_error_code = 0;
    // Choose builds the record, runs the dialog and reads the error code, and hands back a path,
    // an error text, or neither after a cancel.
    cardpicker::Choice c = cardpicker::choose({cardpicker::Kind::OpenCard, {}}, choose_stub, error_stub);
    EXPECT_TRUE(c.path.empty());
    EXPECT_TRUE(c.error.empty());
    g_choice = "/a/b.mcd";
    c = cardpicker::choose({cardpicker::Kind::OpenCard, {}}, choose_stub, error_stub);
    EXPECT_EQ(c.path, fs::path("/a/b.mcd"));
}

}  // namespace
