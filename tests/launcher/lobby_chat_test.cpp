// The netplay screens that deal with other people and with the account: the chat panel (hidden
// senders, sending, unsafe text), country flags, the player menu over the moderation list, the
// report and player-name modals, the sign-in page and automatch, all against a fake netplay table
// on a headless ImGui context (texts read back through ImGui's log, buttons found by their labels);
// the chat panel and the player menu against reviewed pictures on a GL window (xvfb-run).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_emoji.h"
#include "launcher/shell/launcher_emoji_flags.h"
#include "launcher/shell/launcher_moderation.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher/ui/netplay_sign_in.h"
#include "launcher_gl_harness.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_files.h"

namespace {

using Msg = HolvanLauncherCNetplayChatMessage;

// snprintf cuts each text to its array and always terminates it. The message id comes from the
// sequence number, so seq 7 gives "m7".
Msg line(const char* name, const char* sender, const char* text, int seq, bool self = false, bool system = false) {
    Msg m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.sender_id, sizeof m.sender_id, "%s", sender);
    std::snprintf(m.message_id, sizeof m.message_id, "m%d", seq);
    std::snprintf(m.text, sizeof m.text, "%s", text);
    m.is_self = self;
    m.is_system = system;
    m.seq = seq;
    return m;
}

// The other side of the netplay table: what the screens asked and what it answers.
struct Fake {
    std::vector<Msg> chat;
    // 0 accepts the line. Any other answer is a refusal, after which the panel keeps the typed
    // text.
    int send_answer = 0;
    std::vector<std::string> sent;
    int report_answer = 0;
    std::vector<std::string> reports;  // "line|reason|note"
    // The tests use 1 for a login in progress, 2 for signed in and 3 for a failed login.
    int account = 0;                   // account_state
    std::string handle, username, account_error;
    int logins = 0;
    int handle_answer = 0;
    std::string rejected_name;
    std::vector<std::string> names_set;
    std::vector<HolvanLauncherCNetplayRuleset> rulesets;
    int ruleset_count = -2;  // -2: the size of `rulesets`
    int queue_answer = 0;
    std::string queue_error;
    std::vector<std::string> queued;
    // 0 means no offer, 2 an offer waiting for an answer, and 3 an offer accepted here while the
    // other player has yet to answer.
    int automatch = 0;
    bool found_ok = true;
    HolvanLauncherCNetplayFound found{};
    std::vector<int> accepts;

    HolvanLauncherCNetplayCallbacks table{};
    Fake() {
        // The table takes plain C function pointers, so the lambdas below capture nothing and
        // reach their Fake through this pointer. A Fake must therefore stay where it was built
        // while its table is in use.
        table.user_data = this;
        table.pump = [](void*) {};
        table.chat_send = [](void* u, const char* t) {
            // The line is recorded before the answer is given, so refused lines show up in `sent`
            // too.
            self(u).sent.emplace_back(t);
            return self(u).send_answer;
        };
        table.chat_count = [](void* u) { return static_cast<int>(self(u).chat.size()); };
        table.chat_get = [](void* u, int i, Msg* out) {
            if (i < 0 || i >= static_cast<int>(self(u).chat.size())) return 0;
            *out = self(u).chat[i];
            return 1;
        };
        table.chat_report = [](void* u, const char* const* lines, int n, const char* reason, const char* note) {
            // One reported line is expected. Another count is recorded as "?", which makes the
            // comparison in the test fail instead of reading past the array.
            self(u).reports.push_back(std::string(n == 1 ? lines[0] : "?") + "|" + reason + "|" + note);
            return self(u).report_answer;
        };
        table.name_rejected = [](void* u, const char* name) { return self(u).rejected_name == name ? 1 : 0; };
        table.set_player_name = [](void* u, const char* name) { self(u).names_set.emplace_back(name); };
        table.account_available = [](void*) { return 1; };
        table.account_state = [](void* u) { return self(u).account; };
        table.account_handle = [](void* u) { return self(u).handle.c_str(); };
        table.account_username = [](void* u) { return self(u).username.c_str(); };
        table.account_error = [](void* u) { return self(u).account_error.c_str(); };
        table.account_login_begin = [](void* u) {
            ++self(u).logins;
            return 0;
        };
        table.account_set_handle = [](void* u, const char* h) {
            // The handle changes only when the answer is 0, so after a refusal the screens still
            // read the old one.
            if (self(u).handle_answer == 0) self(u).handle = h;
            return self(u).handle_answer;
        };
        table.automatch_ruleset_count = [](void* u) {
            // Any value but -2 is returned as it is, while the getter below still checks its index
            // against the real list.
            return self(u).ruleset_count == -2 ? static_cast<int>(self(u).rulesets.size()) : self(u).ruleset_count;
        };
        table.automatch_ruleset_get = [](void* u, int i, HolvanLauncherCNetplayRuleset* out) {
            if (i < 0 || i >= static_cast<int>(self(u).rulesets.size())) return 0;
            *out = self(u).rulesets[i];
            return 1;
        };
        table.automatch_queue = [](void* u, const char* id) {
            self(u).queued.emplace_back(id);
            return self(u).queue_answer;
        };
        table.automatch_error = [](void* u) { return self(u).queue_error.c_str(); };
        table.automatch_state = [](void* u) { return self(u).automatch; };
        table.automatch_found_get = [](void* u, HolvanLauncherCNetplayFound* out) {
            if (!self(u).found_ok) return 0;
            *out = self(u).found;
            return 1;
        };
        table.automatch_accept = [](void* u, int a) {
            self(u).accepts.push_back(a);
            return 0;
        };
    }
    static Fake& self(void* u) { return *static_cast<Fake*>(u); }
    // The panel gets the same functions and user pointer as the table, so both routes work on one
    // chat log.
    ChatPanelIo io() { return {this, table.chat_send, table.chat_count, table.chat_get}; }
};

// A model with only what these screens read, netplay offered through the fake table, online play.
struct NetModel {
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    explicit NetModel(Fake& fake) {
        // Zero bytes leave the texts empty and the flags off. The fields set below have to come
        // after this, or they would be wiped.
        std::memset(static_cast<void*>(m.get()), 0, sizeof(LauncherModel));
        m->netplay_offered = 1;
        // The model keeps a pointer, not a copy: the Fake must outlive it, and a slot changed in
        // the table later is seen by the next frame.
        m->netplay = &fake.table;
        // 2 is online play and 1 is LAN.
        m->netplay_mode = 2;
        m->view = LAUNCHER_VIEW_NETPLAY;
    }
    LauncherModel* operator->() { return m.get(); }
    LauncherModel* get() { return m.get(); }
};

LauncherTheme theme() {
    LauncherTheme th{};
    launcher_theme_for_game(&th, "psx");
    return th;
}

// The text of the last rendered frame, in drawing order: each glyph quad of the font is read back
// from its texture coordinates. Blanks draw no quad, so the text has none.
std::string drawn_text() {
    // Only glyphs of the first font are known, so text drawn in another font is not read back.
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // The top-left texture corner serves as the key. Exact float comparison works because ImGui
    // copies a glyph's coordinates unchanged into the vertices of an unclipped character.
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) by_uv[{g.U0, g.V0}] = &g;
    std::string out;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = dd->CmdLists[l]->VtxBuffer;
        // A glyph quad has its corners in the order top-left, top-right, bottom-right,
        // bottom-left, so the vertex two places on must carry U1 and V1. Where that fails the scan
        // moves by one vertex, since lines and rounded shapes do not keep quads at multiples of
        // four.
        for (int i = 0; i + 2 < v.Size; ++i) {
            auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
            if (it == by_uv.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
            const unsigned c = it->second->Codepoint;
            // The converter reads a zero-terminated string, so the single character gets its own
            // terminator.
            const ImWchar wide[2] = {static_cast<ImWchar>(c), 0};
            char utf8[8] = {};
            ImTextStrToUtf8(utf8, sizeof utf8, wide, nullptr);
            out += utf8;
            // With the loop's own step this moves on four vertices, to the start of the next quad.
            i += 3;
        }
    }
    return out;
}

// A headless context that reads back what was drawn: the text of each frame (ImGui's log) and
// the labelled items (the script driver's item list, active while `ui` lives).
class Ui {
public:
    Ui() : imgui_(1000, 700) { launcher_debug_init_script("wait-item:never"); }
    ~Ui() { launcher_debug_init_script(nullptr); }

    // One frame of `draw` inside a plain window; the frame's text.
    std::string frame(const std::function<void()>& draw) {
        imgui_.frame([&] {
            // Position and size are fixed so that items land in the same place each frame: click()
            // reuses coordinates from the frame before, and the flag test puts the pointer at a
            // fixed point.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            draw();
            ImGui::End();
        });
        launcher_debug_begin_frame();  // this frame's items become the ones looked up
        return drawn_text();
    }
    bool has(const char* label) {
        float x, y;
        return launcher_debug_item_center(label, &x, &y);
    }
    // Clicks the item drawn last frame under `label` (button `b`: 0 left, 1 right); false when
    // there was none. Then one more frame, so the click's effects are drawn.
    bool click(const char* label, const std::function<void()>& draw, int b = 0) {
        float x, y;
        if (!launcher_debug_item_center(label, &x, &y)) return false;
        frame(draw);  // auto-resizing windows settle a frame late
        if (!launcher_debug_item_center(label, &x, &y)) return false;
        ImGuiIO& io = ImGui::GetIO();
        // The pointer rests on the item for one frame before the press, and press and release get
        // a frame each, because ImGui works out hovering and button changes once a frame and a
        // button fires on release.
        io.MousePos = ImVec2(x, y);
        frame(draw);
        io.MouseDown[b] = true;
        frame(draw);
        io.MouseDown[b] = false;
        frame(draw);
        return true;
    }
    void type(const char* text, const std::function<void()>& draw) {
        // The characters are only queued here. The next frame hands them to the field that has the
        // focus, so a test must focus one first.
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame(draw);
    }
    void key(ImGuiKey k, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        // KeyMap turns ImGui's key into the index the KeysDown array uses. The key is let go in a
        // second frame, so a later call counts as a new press.
        io.KeysDown[io.KeyMap[k]] = true;
        frame(draw);
        io.KeysDown[io.KeyMap[k]] = false;
        frame(draw);
    }
    void set_dt(float dt) { imgui_.set_dt(dt); }

private:
    ImGuiHeadless imgui_;
};

// Whether the frame's text holds `part` (blanks left out, as drawn).
bool contains(const std::string& text, const char* part) {
    // "Say hello" is searched for as "Sayhello", because drawn_text() has no blanks.
    std::string want;
    for (const char* p = part; *p; ++p)
        if (*p != ' ') want += *p;
    return text.find(want) != std::string::npos;
}

// A moderation list in its own folder for each test.
struct Moderation {
    TempDir dir{"lobby-chat"};
    // The moderation functions take no list argument, so their list is shared by the whole
    // process. Tests that count entries rely on this load to start from an empty folder.
    Moderation() { holvan_moderation_load(dir.path().string().c_str()); }
};

// Whether any vertex of the frame's popup `name` has colour `c`.
bool popup_uses_color(const char* name, const LngColor& c) {
    ImGuiWindow* w = ImGuiHeadless::window(name);
    // A popup that is not drawn gives false too, so a false answer says something only where the
    // test has also seen the popup.
    if (!w) return false;
    // Vertices store packed colours, so the theme colour is packed the same way and compared
    // exactly. A faded or blended shade does not match.
    const ImU32 want = hvui_color(c);
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == want) return true;
    return false;
}

}  // namespace

// ---- Chat panel ----

TEST(LobbyChat, LogHidesIgnoredSendersButNeverOwnOrSystemLines) {
    Moderation mod;
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    // One system line, one line of the player's own and two from other people, so each kind is
    // present when the list starts hiding senders.
    fake.chat = {line("", "", "Blue joined the room", 1, false, true), line("Red", "acc-red", "hello from red", 2),
                 line("Me", "acc-me", "my own line", 3, true), line("Green", "acc-green", "green says hi", 4)};
    char input[kChatInputSize] = "";
    int seen = 0;
    bool focus = false;
    Ui ui;
    auto draw = [&] {
        draw_chat_panel(m.get(), th, fake.io(), "lobby_chat", "CHAT", "Say hello", "Message…", "Chat failed.", input,
                        &seen, &focus);
    };
    std::string text = ui.frame(draw);
    for (const char* part : {"Blue joined the room", "Red", "hello from red", "my own line", "green says hi"})
        EXPECT_TRUE(contains(text, part)) << part;
    // All four lines were drawn, so the read mark stands at 4.
    EXPECT_EQ(seen, 4);

    // Nothing tells the panel about these changes. It looks senders up while drawing, so the next
    // frame already hides them.
    holvan_moderation_set("acc-red", "Red", HOLVAN_MODERATION_IGNORED);
    holvan_moderation_set("acc-me", "Me", HOLVAN_MODERATION_BLOCKED);  // one's own id on the list
    holvan_moderation_set("acc-green", "Green", HOLVAN_MODERATION_BLOCKED);
    text = ui.frame(draw);
    EXPECT_FALSE(contains(text, "hello from red"));
    EXPECT_FALSE(contains(text, "green says hi"));
    EXPECT_TRUE(contains(text, "my own line"));
    EXPECT_TRUE(contains(text, "Blue joined the room"));
    EXPECT_EQ(seen, 4);  // hidden lines still count as read

    fake.chat.clear();
    // With no lines left, the panel shows its caption for an empty chat.
    EXPECT_TRUE(contains(ui.frame(draw), "Say hello"));
    EXPECT_EQ(seen, 0);
}

TEST(LobbyChat, SendTrimsTheLineAndKeepsARefusedOne) {
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    char input[kChatInputSize] = "";
    int seen = 0;
    bool focus = true;  // the room asks for the field's focus
    Ui ui;
    auto draw = [&] {
        draw_chat_panel(m.get(), th, fake.io(), "lobby_chat", nullptr, "empty", "Message…",
                        "Chat is not available in this room.", input, &seen, &focus);
    };
    // The first frame takes up the focus request and clears the flag. ImGui gives a field the
    // keyboard a frame after it was asked for, hence the second frame before typing.
    ui.frame(draw);
    EXPECT_FALSE(focus);
    ui.frame(draw);
    ui.type("  good game  ", draw);
    ui.key(ImGuiKey_Enter, draw);
    // The blanks at both ends are gone, and Enter sent the line exactly once.
    ASSERT_EQ(fake.sent, std::vector<std::string>{"good game"});
    EXPECT_STREQ(input, "");
    EXPECT_STREQ(m->np_status, "");

    // Spaces alone send nothing.
    ui.type("   ", draw);
    ui.key(ImGuiKey_Enter, draw);
    // The line is empty once trimmed, so chat_send is not called and the count stays at 1.
    EXPECT_EQ(fake.sent.size(), 1u);

    std::strcpy(input, "rematch?");
    // A refusal still reaches `sent`, but the field keeps its text for another try, and the
    // failure text passed to the panel becomes the status.
    fake.send_answer = 1;
    ASSERT_TRUE(ui.click("Send", draw));
    EXPECT_EQ(fake.sent.back(), "rematch?");
    EXPECT_STREQ(input, "rematch?");
    EXPECT_STREQ(m->np_status, "Chat is not available in this room.");
}

TEST(LobbyChat, OtherPlayersTextIsDrawnAsPlainCheckedText) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Each control character becomes one blank, so the second case ends in a blank for its third
    // control. Each byte that is not valid UTF-8 becomes one U+FFFD: two for the overlong pair,
    // three for the surrogate.
    const std::vector<Case> cases = {
        {"%s%n %d", "%s%n %d"},                                    // never a format
        {"a\nb\tc\x7f", "a b c "},                                 // no line breaks or controls
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte"},                // a lead byte without its continuation
        {"over\xC0\xAFlong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},  // an overlong '/'
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},  // valid text unchanged
    };
    for (const Case& c : cases) {
        char out[128];
        // The size counts the terminator, as it would for a fixed array, so reading ends at the
        // NUL.
        np_display_text(c.in.c_str(), c.in.size() + 1, out, sizeof out);
        EXPECT_EQ(std::string(out), c.want) << c.in;
    }
    // An unterminated record is read within its array; a cut never splits a character.
    char record[8];
    std::memset(record, 'x', sizeof record);
    char out[64];
    np_display_text(record, sizeof record, out, sizeof out);
    EXPECT_EQ(std::string(out), "xxxxxxxx");
    // Five bytes leave room for four and the terminator. "ab" takes two, and the three-byte
    // character would need a fifth, so it is left out whole.
    np_display_text("ab\xE6\x97\xA5", 6, out, 5);
    EXPECT_EQ(std::string(out), "ab");

    // Drawn in the log: the format characters as they are.
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    // Name and text both hold format directives. Used as a format, %s would read an argument
    // nobody passed, so both have to come out letter for letter.
    fake.chat = {line("%n%n", "acc", "100%s sure", 1)};
    char input[kChatInputSize] = "";
    int seen = 0;
    bool focus = false;
    Ui ui;
    const std::string text = ui.frame([&] {
        draw_chat_panel(m.get(), th, fake.io(), "c", nullptr, "", "", "", input, &seen, &focus);
    });
    EXPECT_TRUE(contains(text, "%n%n"));
    EXPECT_TRUE(contains(text, "100%s sure"));
}

TEST(LobbyChat, CountryFlagTakesTwoLettersOfEitherCase) {
    RUN_IN_FRESH_PROCESS();  // the emoji renderer is chosen at its first use in a process
    // The colour font draws every flag (the renderer is chosen once a process, so before any use).
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    // Without a working renderer the comparisons below would fail for a reason that has nothing to
    // do with country codes, so the test stops here.
    ASSERT_EQ(holvan_emoji_backend_available(), 1);
    const LauncherTheme th = theme();
    Ui ui;
    auto flag = [&](const char* code) {
        // "Name" follows the flag on every call. A result of just "Name" therefore means that
        // nothing readable was drawn for the code, and a longer one that the flag was there.
        return ui.frame([&] {
            np_draw_country_flag(th, code);
            ImGui::TextUnformatted("Name");
        });
    };
    const std::string se = flag("SE");
    EXPECT_NE(se, "Name");
    EXPECT_EQ(flag("se"), se);
    EXPECT_EQ(flag("sE"), se);
    // Its tooltip names the letters in upper case.
    ImGui::GetIO().MousePos = ImVec2(10, 12);
    // The result of this call is dropped: ImGui hides a new tooltip for the frame in which it
    // measures it, so the text is taken from the next one.
    flag("jp");
    EXPECT_TRUE(contains(flag("jp"), "JP"));
    // ImGui reads this position as no mouse at all, so no tooltip adds its text to the results
    // below.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // A digit in either place, a single letter, no letter and three letters are all refused.
    for (const char* code : {"S1", "S", "", "SEX", "1E"}) EXPECT_EQ(flag(code), "Name") << code;
    EXPECT_EQ(flag(nullptr), "Name");
}

// ---- Player menu ----

TEST(LobbyChat, PlayerMenuIgnoresBlocksAndUnblocks) {
    Moderation mod;
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    const char* account = "acc-red";
    auto draw = [&] {
        // The menu opens on a right click on the item drawn just before it, so the button must
        // come first. Noting it as "Red" lets click() find it.
        ImGui::Button("Red##name");
        launcher_debug_note_item("Red");
        np_player_menu(m.get(), th, account, "Red", "m7");
    };
    // An ASSERT in a lambda leaves only the lambda, so after a failed pick the test still runs on
    // to its own checks.
    auto open_and_pick = [&](const char* item) {
        ui.frame(draw);
        ASSERT_TRUE(ui.click("Red", draw, 1));
        ASSERT_TRUE(ui.has(item)) << item;
        ASSERT_TRUE(ui.click(item, draw));
    };
    open_and_pick("Ignore Player");
    EXPECT_EQ(holvan_moderation_level(account), HOLVAN_MODERATION_IGNORED);
    open_and_pick("Block Player");
    EXPECT_EQ(holvan_moderation_level(account), HOLVAN_MODERATION_BLOCKED);
    // Blocking the ignored player changed the one entry and did not add a second.
    EXPECT_EQ(holvan_moderation_count(), 1);
    // While blocked, Ignore is disabled: clicking it changes nothing.
    open_and_pick("Ignore Player");
    EXPECT_EQ(holvan_moderation_level(account), HOLVAN_MODERATION_BLOCKED);
    // Clicking a disabled entry leaves the menu open. A frame without the menu closes it, so the
    // next right click opens it afresh.
    ui.frame([] {});
    open_and_pick("Block Player");
    EXPECT_EQ(holvan_moderation_level(account), HOLVAN_MODERATION_NONE);  // not back to ignored
    EXPECT_EQ(holvan_moderation_count(), 0);

    open_and_pick("Report Message...");
    // The entry only fills in the model: a flag, the message id and the player's name. The report
    // modal reads them when it is drawn.
    EXPECT_EQ(m->report_open, 1);
    EXPECT_STREQ(m->report_message_id, "m7");
    EXPECT_STREQ(m->report_player, "Red");
    open_and_pick("Moderation list...");
    EXPECT_EQ(m->moderation_list_open, 1);
}

TEST(LobbyChat, PlayerMenuOnlyOnlineAndNeverForSignedOutPlayers) {
    Moderation mod;
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    // The lambda captures both variables by reference, so assigning to them below changes the menu
    // in the next frame.
    const char* account = "";
    const char* message = "m1";
    auto draw = [&] {
        ImGui::Button("Red##name");
        launcher_debug_note_item("Red");
        np_player_menu(m.get(), th, account, "Red", message);
    };
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Red", draw, 1));
    const std::string text = ui.frame(draw);
    // An empty account id marks a signed-out player. The menu still opens, but explains itself
    // instead of offering Ignore.
    EXPECT_TRUE(contains(text, "Signed-out players cannot be ignored:"));
    EXPECT_FALSE(ui.has("Ignore Player"));

    ui.frame([] {});  // the popup closes
    account = "acc";
    message = nullptr;  // no report entry without a message
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Red", draw, 1));
    // Finding this entry proves that the menu is open, which gives the missing report entry below
    // its meaning.
    EXPECT_TRUE(ui.has("Ignore Player"));
    EXPECT_FALSE(ui.has("Report Message..."));

    ui.frame([] {});
    m->netplay_mode = 1;  // LAN: no menu
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Red", draw, 1));
    EXPECT_FALSE(ui.has("Ignore Player"));
}

// ---- Report and name modals ----

TEST(LobbyChat, ReportSendsTheReasonKeyAndKeepsARefusal) {
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    auto draw = [&] { draw_netplay_report_modal(m.get(), th); };
    // These are the fields the player menu fills, set by hand so the modal can be tested without
    // it.
    m->report_open = 1;
    std::strcpy(m->report_message_id, "m42");
    std::strcpy(m->report_player, "Red");
    std::strcpy(m->report_note, "spammed links");
    m->report_reason = 9;  // out of range: read as the first reason
    ui.frame(draw);
    // The second frame is the one read, because ImGui hides a self-sizing popup while it measures
    // it in the first.
    const std::string text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Harassment"));
    EXPECT_EQ(m->report_reason, 0);

    // The table is sent the key of the reason, here "spam" for index 4, and not the number or the
    // label.
    m->report_reason = 4;
    fake.report_answer = 1;
    ASSERT_TRUE(ui.click("Send Report", draw));
    ASSERT_EQ(fake.reports, std::vector<std::string>{"m42|spam|spammed links"});
    // After a refusal the modal stays open with its fields kept, so the same report can be sent
    // again with one more click.
    EXPECT_EQ(m->report_open, 1);
    EXPECT_STREQ(m->report_error, "Could not send the report. Are you still connected?");

    fake.report_answer = 0;
    ASSERT_TRUE(ui.click("Send Report", draw));
    EXPECT_EQ(m->report_open, 0);
    EXPECT_STREQ(m->np_status, "Report sent to the moderation queue.");

    // Without the table's report slot, Send Report does nothing.
    fake.table.chat_report = nullptr;
    m->report_open = 1;
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Send Report", draw));
    EXPECT_EQ(m->report_open, 1);
    // These are the refused and the accepted report. The click without the slot added none, and
    // the modal stayed open.
    EXPECT_EQ(fake.reports.size(), 2u);
}

TEST(LobbyChat, ModerationListShowsEntriesAndRemovesThem) {
    Moderation mod;
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    auto draw = [&] { draw_netplay_moderation_modal(m.get(), th); };
    m->moderation_list_open = 1;
    ui.frame(draw);
    std::string text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Nobody is ignored or blocked."));
    EXPECT_TRUE(contains(text, "Right-click a player's name to add one."));

    holvan_moderation_set("acc-red", "Red", HOLVAN_MODERATION_BLOCKED);
    // An entry without a name is listed as "(unknown)".
    holvan_moderation_set("acc-x", "", HOLVAN_MODERATION_IGNORED);
    text = ui.frame(draw);
    // `text` is captured by reference, so this counts in whatever frame was read last.
    auto times = [&](const char* part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    // The title names both states once; each row adds its own.
    EXPECT_EQ(times("Blocked"), 2);
    EXPECT_EQ(times("Ignored"), 2);
    EXPECT_EQ(times("Remove"), 2);
    EXPECT_TRUE(contains(text, "Red"));
    EXPECT_TRUE(contains(text, "(unknown)"));
    EXPECT_FALSE(contains(text, "Nobody is ignored or blocked."));
    // The text read back carries no colours, so the warning colour is looked for among the popup's
    // vertices.
    EXPECT_TRUE(popup_uses_color("Ignored & Blocked", th.warn));

    // Both rows have a button of this label, and which of them is found does not matter here, so
    // only the number of entries left is checked.
    ASSERT_TRUE(ui.click("Remove", draw));
    ASSERT_EQ(holvan_moderation_count(), 1);
    ASSERT_TRUE(ui.click("Remove", draw));
    EXPECT_EQ(holvan_moderation_count(), 0);
    EXPECT_EQ(m->moderation_list_open, 1);

    ASSERT_TRUE(ui.click("Close", draw));
    EXPECT_EQ(m->moderation_list_open, 0);
    // The list is empty, so an open modal would show this caption. Its absence proves that the
    // modal is no longer drawn.
    EXPECT_FALSE(contains(ui.frame(draw), "Nobody is ignored or blocked."));
}

TEST(LobbyChat, NameModalRenamesTheDefaultLobbyOnly) {
    struct Case {
        const char* lobby;
        const char* want;
    };
    // "Red's Lobby" is the default made from the old name, so it follows the rename, and an empty
    // name gets the default too. A name the player chose is left alone.
    for (const Case& c : {Case{"Red's Lobby", "Blue's Lobby"}, Case{"", "Blue's Lobby"},
                          Case{"Friday games", "Friday games"}}) {
        // Each case gets its own table, model and context, so no name or open popup carries over.
        Fake fake;
        NetModel m(fake);
        const LauncherTheme th = theme();
        Ui ui;
        auto draw = [&] { draw_netplay_player_modal(m.get(), th); };
        std::strcpy(m->lobby_player_name, "Red");
        std::strcpy(m->lobby_room_name, c.lobby);
        std::strcpy(m->name_edit, "Blue");
        m->name_prompt_open = 1;
        ui.frame(draw);
        ui.frame(draw);
        ASSERT_TRUE(ui.click("Save", draw));
        EXPECT_EQ(m->name_prompt_open, 0) << c.lobby;
        // Saving puts the name in three places: the model, the settings and, further down, the
        // netplay table.
        EXPECT_STREQ(m->lobby_player_name, "Blue");
        EXPECT_STREQ(m->settings.netplay_name, "Blue");
        EXPECT_STREQ(m->lobby_room_name, c.want) << c.lobby;
        EXPECT_EQ(fake.names_set, std::vector<std::string>{"Blue"});
    }
}

TEST(LobbyChat, NameModalRefusalsAndCancel) {
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    auto draw = [&] { draw_netplay_player_modal(m.get(), th); };
    fake.rejected_name = "Admin";
    std::strcpy(m->name_edit, "Admin");
    m->name_prompt_open = 1;
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Save", draw));
    EXPECT_EQ(m->name_prompt_open, 1);
    EXPECT_STREQ(m->player_modal_error, "That name can't be used. Please pick another one.");
    EXPECT_TRUE(contains(ui.frame(draw), "That name can't be used."));
    // A refused name does not reach the model.
    EXPECT_STREQ(m->lobby_player_name, "");

    // Signed in: the handle is the name; a refused handle keeps the modal.
    fake.account = 2;
    fake.handle = "RedFox";
    fake.username = "redfox_99";
    // The modal is still open after the refusal, so the change of account shows in the very next
    // frame.
    const std::string text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Signed in as"));
    EXPECT_TRUE(contains(text, "@redfox_99"));
    EXPECT_TRUE(contains(text, "Display name (other players see this)"));
    std::strcpy(m->name_edit, "Fox");
    // The fake keeps "RedFox" here, and the open modal lets the second Save send the same text
    // again.
    fake.handle_answer = 1;
    ASSERT_TRUE(ui.click("Save", draw));
    EXPECT_EQ(m->name_prompt_open, 1);
    fake.handle_answer = 0;
    ASSERT_TRUE(ui.click("Save", draw));
    EXPECT_EQ(m->name_prompt_open, 0);
    EXPECT_EQ(fake.handle, "Fox");
    // While signed in, the name comes from the account's handle in the table.
    EXPECT_STREQ(np_effective_name(m.get()), "Fox");

    // Cancel with no name at all leaves the netplay view, so the prompt returns next time.
    fake.account = 0;
    m->name_prompt_open = 1;
    // The flag records that the prompt was already offered. Cancel has to clear it, or the player
    // would not be asked again.
    m->player_name_prompted = 1;
    std::strcpy(m->name_edit, "half-typed");
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Cancel", draw));
    EXPECT_EQ(m->name_prompt_open, 0);
    EXPECT_EQ(m->player_name_prompted, 0);
    EXPECT_STREQ(m->name_edit, "");
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
}

// ---- Sign-in and automatch ----

TEST(Automatch, SignInOffersRetryOnlyAfterTenSeconds) {
    Fake fake;
    NetModel m(fake);
    m->view = LAUNCHER_VIEW_SIGN_IN;
    const LauncherTheme th = theme();
    // The function takes no argument: the page keeps its waiting time outside the model, so what
    // an earlier test left is cleared first.
    np_signin_reset();
    Ui ui;
    ui.set_dt(1.0f);  // one second a frame
    auto draw = [&] { draw_netplay_signin_page(m.get(), th); };
    fake.account = 3;  // failed, with no error text: no warning line
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Sign in with Discord", draw));
    EXPECT_EQ(fake.logins, 1);

    fake.account = 1;
    // The limit itself is still too early: the pass with s at 10 shows no retry button, and the
    // frame after the loop is the first to have it.
    for (int s = 0; s <= 10; ++s) {  // 0 to 10 seconds of waiting
        ui.frame(draw);
        EXPECT_FALSE(ui.has("Retry Discord Sign In")) << s;
    }
    ui.frame(draw);
    ASSERT_TRUE(ui.has("Retry Discord Sign In"));
    ASSERT_TRUE(ui.click("Retry Discord Sign In", draw));
    EXPECT_EQ(fake.logins, 2);
    ui.frame(draw);
    EXPECT_FALSE(ui.has("Retry Discord Sign In"));  // the wait starts again

    fake.account = 2;
    // No click is needed: once the account reads as signed in, drawing the page moves on to online
    // netplay.
    ui.frame(draw);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m->netplay_mode, 2);
    EXPECT_STREQ(m->np_status, "Connecting to lobby server…");
}

TEST(Automatch, SignInShowsAFailureOnlyWithItsText) {
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    auto draw = [&] { draw_netplay_signin_page(m.get(), th); };
    fake.account = 3;
    ui.frame(draw);
    ASSERT_TRUE(ui.frame(draw).size() > 0);
    EXPECT_FALSE(ImGuiHeadless::window("page") == nullptr);
    // The count is taken in the failed state without an error text, so a larger count afterwards
    // can only come from the warning line.
    const size_t plain = ImGuiHeadless::window("page")->DrawList->VtxBuffer.Size;
    fake.account_error = "Discord said no.";
    EXPECT_TRUE(contains(ui.frame(draw), "Discord said no."));
    EXPECT_GT(static_cast<size_t>(ImGuiHeadless::window("page")->DrawList->VtxBuffer.Size), plain);
    ASSERT_TRUE(ui.click("Back", draw));
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY_MODE);
}

TEST(Automatch, QueuePickerListsQueuesAndJoinsOne) {
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    auto draw = [&] { draw_netplay_automatch_modal(m.get(), th); };
    m->ruleset_picker_open = 1;
    ui.frame(draw);
    EXPECT_TRUE(contains(ui.frame(draw), "This server has no automatch queues."));

    // Zeroed records leave every field not filled in empty, which gives `casual` no label, summary
    // or version.
    HolvanLauncherCNetplayRuleset ranked{}, casual{};
    std::strcpy(ranked.ruleset_id, "ranked-1v1");
    std::strcpy(ranked.label, "Ranked 1v1");
    std::strcpy(ranked.caps_summary, "Rollback, 2 players");
    std::strcpy(ranked.game_version, "1.2");
    std::strcpy(casual.ruleset_id, "casual-id");  // no label: the id names the button
    fake.rulesets = {ranked, casual};
    ui.frame(draw);  // the popup grows to its new content
    const std::string text = ui.frame(draw);
    EXPECT_FALSE(contains(text, "no automatch queues"));
    EXPECT_TRUE(contains(text, "Rollback, 2 players"));
    EXPECT_TRUE(contains(text, "Release 1.2"));
    EXPECT_TRUE(ui.has("Ranked 1v1"));
    ASSERT_TRUE(ui.has("casual-id"));

    fake.queue_answer = 1;
    fake.queue_error = "You are on a cooldown.";
    ASSERT_TRUE(ui.click("casual-id", draw));
    EXPECT_EQ(fake.queued, std::vector<std::string>{"casual-id"});
    // The picker closes even when the queue refuses. The server's own text is then shown as the
    // status.
    EXPECT_EQ(m->ruleset_picker_open, 0);
    EXPECT_STREQ(m->np_status, "You are on a cooldown.");
    fake.queue_error.clear();
    // The call is made directly, since the picker is closed. A refusal without a text gets the
    // general message, and a successful call below clears it.
    np_automatch_queue(m.get(), "ranked-1v1");
    EXPECT_STREQ(m->np_status, "Could not join the automatch queue.");
    fake.queue_answer = 0;
    np_automatch_queue(m.get(), "ranked-1v1");
    EXPECT_STREQ(m->np_status, "");
}

TEST(Automatch, MatchFoundCountsDownAndWaitsAfterAccepting) {
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    Ui ui;
    auto draw = [&] { draw_netplay_automatch_modal(m.get(), th); };
    std::strcpy(fake.found.opponent, "Red");
    std::strcpy(fake.found.handle, "redfox");
    std::strcpy(fake.found.ruleset_label, "Ranked 1v1");
    fake.found.est_rtt_ms = 48;
    fake.found.accept_secs = 6;
    // The state alone opens the popup. The test sets no flag for it, and match_found_shown is set
    // by the drawing code.
    fake.automatch = 2;
    ui.frame(draw);
    std::string text = ui.frame(draw);
    EXPECT_EQ(m->match_found_shown, 1);
    for (const char* part : {"Red", "@redfox", "Queue: Ranked 1v1", "Estimated latency: ~48 ms", "Auto-declines in 6s"})
        EXPECT_TRUE(contains(text, part)) << part;
    EXPECT_FALSE(popup_uses_color("Match found", th.warn));
    // The countdown turns to the warning colour at 5 seconds; at 6 it was still plain.
    fake.found.accept_secs = 5;
    ui.frame(draw);
    EXPECT_TRUE(popup_uses_color("Match found", th.warn));

    ASSERT_TRUE(ui.click("Accept", draw));
    EXPECT_EQ(fake.accepts, std::vector<int>{1});
    // The fake only records the answer, so the test moves the state on itself, as the server
    // would.
    fake.automatch = 3;
    text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Waiting for Red to accept..."));
    EXPECT_FALSE(ui.has("Accept"));
    EXPECT_FALSE(ui.has("Decline"));

    // The details can no longer be read, so the popup falls back to a line without the opponent's
    // name.
    fake.found_ok = false;
    EXPECT_TRUE(contains(ui.frame(draw), "Waiting for the other player to accept..."));

    fake.automatch = 0;  // the offer is gone: the popup closes itself
    // One frame notices that the offer is gone and closes the popup, and the next is drawn without
    // it.
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(m->match_found_shown, 0);
    EXPECT_EQ(ImGuiHeadless::window("Match found"), nullptr);
}

// ---- Reviewed pictures ----

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kFlagSe = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";

// ASSERT_EQ needs a function that returns void. A failure leaves only this function, and the
// calling test goes on, marked as failed.
void load_emoji_assets() {
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    ASSERT_EQ(holvan_emoji_flags_load(LAUNCHER_IMG_DIR "/flags.png"), 1);
}

}  // namespace

TEST(LobbyChat, ChatPanelWithEmojiAndFlagLooksReviewed) {
    RUN_IN_FRESH_PROCESS();  // emoji sprites stay once made: the reviewed picture has only its own
    Moderation mod;
    GlScreen screen(480, 260);
    ASSERT_TRUE(screen.ok()) << screen.error();
    load_emoji_assets();
    screen.use_launcher_fonts("psx");
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    fake.chat = {line("", "", "Blue joined the room", 1, false, true),
                 line("Red", "acc-red", ("GG " + kGrin + " from " + kFlagSe).c_str(), 2),
                 line("Me", "acc-me", "rematch?", 3, true)};
    char input[kChatInputSize] = "";
    int seen = 0;
    bool focus = false;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(480, 260));
        ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        np_draw_country_flag(th, "se");
        ImGui::TextUnformatted("Red");
        draw_chat_panel(m.get(), th, fake.io(), "lobby_chat", "CHAT", "Say hello", "Message the lobby…", "",
                        input, &seen, &focus);
        ImGui::End();
    };
    screen.frame(draw);  // makes the sprites
    // The first frame is what asks for the sprites, so the fonts are set up again once they exist.
    // One more frame is drawn before the one that is compared.
    screen.use_launcher_fonts("psx");
    screen.frame(draw);
    const auto px = screen.frame(draw);
    EXPECT_EQ(golden_mismatch("lobby_chat_panel", px, screen.width(), screen.height()), "");
}

TEST(LobbyChat, PlayerMenuLooksReviewed) {
    Moderation mod;
    // The player is on the list before the menu opens, so the picture shows the entries as they
    // look for somebody already ignored.
    holvan_moderation_set("acc-red", "Red", HOLVAN_MODERATION_IGNORED);
    GlScreen screen(420, 220);
    ASSERT_TRUE(screen.ok()) << screen.error();
    screen.use_launcher_fonts("psx");
    Fake fake;
    NetModel m(fake);
    const LauncherTheme th = theme();
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 220));
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Red");
        np_player_menu(m.get(), th, "acc-red", "Red", "m7");
        ImGui::End();
    };
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(30, 32);  // on the name, inside the window's padding
    screen.frame(draw);
    // Press and release are in separate frames, because ImGui opens a context menu when the right
    // button is released.
    io.MouseDown[1] = true;
    screen.frame(draw);
    io.MouseDown[1] = false;
    screen.frame(draw);
    io.MousePos = ImVec2(400, 200);  // away from the menu, so no row is highlighted
    // This frame drops the highlight from the row under the old pointer position, and the one
    // after it is compared.
    screen.frame(draw);
    const auto px = screen.frame(draw);
    EXPECT_EQ(golden_mismatch("lobby_player_menu", px, screen.width(), screen.height()), "");
}

TEST(LobbyChat, ModerationListLooksReviewed) {
    Moderation mod;
    // One blocked and one ignored player put both kinds of row in a single picture.
    holvan_moderation_set("acc-red", "Red", HOLVAN_MODERATION_BLOCKED);
    holvan_moderation_set("acc-blue", "Blue", HOLVAN_MODERATION_IGNORED);
    GlScreen screen(600, 300);
    ASSERT_TRUE(screen.ok()) << screen.error();
    screen.use_launcher_fonts("psx");
    Fake fake;
    NetModel m(fake);
    m->moderation_list_open = 1;
    const LauncherTheme th = theme();
    auto draw = [&] { draw_netplay_moderation_modal(m.get(), th); };
    // With no mouse position, no button is drawn as hovered, which would change the picture.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    screen.frame(draw);
    screen.frame(draw);  // the modal settles its size
    const auto px = screen.frame(draw);
    EXPECT_EQ(golden_mismatch("lobby_moderation_list", px, screen.width(), screen.height()), "");
}
