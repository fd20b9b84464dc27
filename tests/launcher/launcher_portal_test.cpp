// The desktop dialogs through the XDG portal: a private session bus (dbus-daemon) and a fake
// FileChooser written with GDBus answer each call as the case says (a file:// URI with an escaped
// space and an upper-case extension, a cancel, a wrong type, a URI of another scheme, no answer).
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_portal.h"
#include "tests/support/switches.h"

namespace {

// Puts a fake FileChooser on a private bus and checks what the launcher's pick functions make of
// its answers. The suite setup starts the bus daemon and a thread that serves on_call from its own
// main loop. Each test writes the next answer into script_, calls a pick function and then reads
// back what on_call recorded. The test thread and the portal thread share that Script through
// g_script without a lock, so a test changes it only between calls.
const char kXml[] =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

// What the fake portal answers next: a response code and a URI (empty: none); `silent` sends no
// response at all.
struct Script {
    // Sent as the first member of the Response signal: 0 means the user chose something, 1 that
    // the user cancelled.
    guint32 code = 0;
    std::string uri;
    bool silent = false;
    // on_call fills the last_ fields before it replies, so a test can read them once its pick
    // function has returned.
    std::string last_method, last_title;
    bool last_directory = false;
    std::string last_filter;
};

// SetUp points it at the running test's script_, so it is valid only while that test runs.
Script* g_script;

// Runs on the portal thread and serves OpenFile and SaveFile alike: it records the call, returns a
// request handle and then, unless silent, emits Response on that handle's path.
void on_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* inv, gpointer) {
    const gchar *parent = nullptr, *title = nullptr;
    GVariant* opts = nullptr;
    // The two strings are borrowed from params, while @a{sv} hands over a reference of its own
    // that has to be dropped later.
    g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &opts);
    g_script->last_method = method;
    g_script->last_title = title;
    gboolean dir = FALSE;
    // A call without the option makes the lookup return FALSE, which records false.
    g_script->last_directory = g_variant_lookup(opts, "directory", "b", &dir) && dir;
    // Null when the key is missing or has another type; last_filter then keeps its earlier value.
    GVariant* filters = g_variant_lookup_value(opts, "filters", G_VARIANT_TYPE("a(sa(us))"));
    if (filters) {
        const gchar* caption = nullptr;
        GVariantIter* globs = nullptr;
        if (g_variant_n_children(filters) > 0) {
            // The caption is borrowed from filters, so it is copied before the unref; the iterator
            // belongs to this function and must be freed.
            g_variant_get_child(filters, 0, "(&sa(us))", &caption, &globs);
            g_script->last_filter = caption;
            g_variant_iter_free(globs);
        }
        g_variant_unref(filters);
    }
    const gchar* token = "t";
    // The token is borrowed from opts, so the handle must be built before opts is released.
    // Without the option "t" stays.
    g_variant_lookup(opts, "handle_token", "&s", &token);
    std::string sender = g_dbus_method_invocation_get_sender(inv) + 1;  // drop ':'
    for (char& c : sender)
        if (c == '.') c = '_';
    // Request paths are built from the caller's unique name: sender :1.42 with token t gives a
    // path ending in request/1_42/t. The caller can work this out beforehand and listen there.
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    g_variant_unref(opts);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", handle.c_str()));
    // The handle has already been returned, so the method call itself succeeds and only the
    // Response stays out.
    if (g_script->silent) return;
    GVariantBuilder results;
    // g_variant_new takes the builder for its a{sv} place and ends it, so it needs no clearing
    // here.
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (!g_script->uri.empty()) {
        const gchar* uris[] = {g_script->uri.c_str(), nullptr};
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
    }
    g_dbus_connection_emit_signal(bus, g_dbus_method_invocation_get_sender(inv), handle.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", g_script->code, &results), nullptr);
}

// The bus, the daemon and the portal thread are static because they are made once for the suite.
// Only script_ is new for each test, so answers and records start from their defaults.
class FilePickerPortal : public ::testing::Test {
protected:
    // Stays empty when no address could be read, and SetUp then skips the tests.
    static inline std::string address_;
    // Must be above 0 before it is used: kill with 0 would signal the test's own process group.
    static inline int daemon_pid_ = 0;
    static inline std::thread portal_;
    // Not null means the portal thread was started, which is how the teardown knows it has to
    // join.
    static inline GMainLoop* loop_ = nullptr;
    // Set by the portal's thread once its name is on the bus (it outlives the wait for it).
    static inline std::atomic<bool> ready_{false};
    Script script_;

    static void SetUpTestSuite() {
        // Both values go to standard output, the address line first and the process id second.
        // With --fork the started process exits, so pclose returns while the daemon lives on.
        FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!p) return;
        char line[512] = {};
        if (std::fgets(line, sizeof line, p)) address_ = line;
        if (std::fgets(line, sizeof line, p)) daemon_pid_ = std::atoi(line);
        pclose(p);
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
        if (address_.empty()) return;
        set_switch("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        // A context of its own lets the portal answer while the test thread is blocked inside a
        // pick function.
        GMainContext* ctx = g_main_context_new();
        loop_ = g_main_loop_new(ctx, FALSE);
        ready_ = false;
        portal_ = std::thread([ctx] {
            // GDBus dispatches an object's calls on the context that was the thread default at
            // registration, so this has to come first.
            g_main_context_push_thread_default(ctx);
            // A private connection, not the process's shared one, so the portal and the launcher
            // are two separate peers on the bus.
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                              nullptr, nullptr, nullptr);
            // The name is asked for after the object is registered, so a caller that finds the
            // name can use the object at once.
            GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) g_variant_unref(r);
            ready_ = true;
            g_main_loop_run(loop_);
            g_dbus_node_info_unref(info);
            g_object_unref(bus);
            g_main_context_pop_thread_default(ctx);
        });
        // Waits at most 500 times 10 ms, five seconds in all.
        for (int i = 0; i < 500 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static void TearDownTestSuite() {
        if (loop_) {
            // Makes g_main_loop_run return on the portal thread. The join comes before the unref
            // because that thread still uses the loop.
            g_main_loop_quit(loop_);
            portal_.join();
            g_main_loop_unref(loop_);
        }
        if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
        set_switch("DBUS_SESSION_BUS_ADDRESS", nullptr);
        launcher_portal_recheck();
    }
    void SetUp() override {
        if (address_.empty()) GTEST_SKIP() << "no dbus-daemon";
        g_script = &script_;
        launcher_portal_recheck();
        // One test lowers the limit to 300 ms and it is not part of the fixture, so each test sets
        // it again.
        launcher_portal_set_timeout_ms(5000);
    }
};

}  // namespace

TEST_F(FilePickerPortal, ChosenFileIsDecodedAndChecked) {
    ASSERT_EQ(launcher_native_file_picker_available(), 1);
    // %20 has to come out as a space, and .CUE has to pass the *.cue pattern, so the extension
    // check ignores case.
    script_.uri = "file:///games/My%20Disc/GAME.CUE";
    const char* pats[] = {"*.cue", "*.bin"};
    char out[512];
    EXPECT_EQ(launcher_try_pick_file("Pick", pats, 2, "Disc images", out, sizeof out), 1);
    EXPECT_STREQ(out, "/games/My Disc/GAME.CUE");
    EXPECT_EQ(script_.last_method, "OpenFile");
    EXPECT_EQ(script_.last_title, "Pick");
    EXPECT_EQ(script_.last_filter, "Disc images (.cue, .bin)");

    // Through the routing: the callback runs at once and the browser stays closed.
    int calls = 0;
    std::string got;
    ui_pick_file(nullptr, nullptr, {"*.cue"}, nullptr, [&](const char* p) {
        ++calls;
        got = p ? p : "(null)";
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, "/games/My Disc/GAME.CUE");
    EXPECT_FALSE(g_picker.is_open);
}

TEST_F(FilePickerPortal, CancelWrongTypeAndFolders) {
    // Static, so the lambda can write it without a capture.
    static std::string warned;
    launcher_set_warning_box([](const char*, const char* message) { warned = message; });
    char out[512];
    script_.code = 1;  // cancelled
    // 0 means the portal dealt with the request and nothing was chosen, unlike the -1 that hands
    // it to the browser.
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 0);
    script_.code = 0;
    script_.uri = "file:///games/README";
    const char* pats[] = {"*.cue"};
    // An unsupported file also gives 0, but it shows the warning and leaves an empty path.
    EXPECT_EQ(launcher_try_pick_file("Pick", pats, 1, nullptr, out, sizeof out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(warned, "This file type is not supported here.\nChoose a file with one of these extensions: .cue");
    launcher_set_warning_box(nullptr);
    script_.uri = "file:///games";
    EXPECT_EQ(launcher_try_pick_folder_in("Where", "/tmp", out, sizeof out), 1);
    EXPECT_TRUE(script_.last_directory);
    EXPECT_STREQ(out, "/games");
    script_.uri = "file:///saves/new.sav";
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_EQ(script_.last_method, "SaveFile");
    EXPECT_EQ(script_.last_title, "Save file");
}

TEST_F(FilePickerPortal, BadAnswersHandTheRequestToTheBrowser) {
    char out[512];
    // In order: a scheme other than file, %C3 followed by a byte that cannot complete its UTF-8
    // sequence, an escape without hex digits, another machine's host name, and a host without a
    // path.
    for (const char* uri : {"https://example.org/a.cue", "file:///a/%C3(.cue", "file:///a/%zz.cue",
                            "file://other.example/a.cue", "file://host"}) {
        script_.uri = uri;
        EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1) << uri;
    }
    script_.uri = "file://localhost/games/a.cue";  // the one host name that stays on this machine
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/games/a.cue");
    script_.silent = true;  // no answer
    launcher_portal_set_timeout_ms(300);
    int calls = 0;
    ui_pick_file(nullptr, "Pick", {}, nullptr, [&](const char*) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(g_picker.is_open);
    EXPECT_TRUE(g_native_picker_failed);
    // Closing the browser without a choice delivers the one callback still owed, so the count goes
    // from 0 to 1.
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 1);
}
