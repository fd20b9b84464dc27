// launcher_portal.cpp — the portal file chooser of launcher_portal.h.
#include "launcher/ui/launcher_portal.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "launcher/ui/launcher_picker_text.h"
#include "runtime/config/env/env_record.h"

namespace {

// Asks the desktop portal for a file over D-Bus and turns its answer into a local path. The portal
// answers in two steps: the method call returns the path of a request object, and the user's
// choice comes later as a Response signal from that object. So launcher_portal_pick subscribes
// first, makes the call, then pumps its own GLib context until on_response has filed an answer
// under the returned path or the time is up. The chosen URI becomes a path in
// launcher_portal_uri_path. The availability check is separate: it is cached in g_known, and the
// pick does not consult it.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
int g_known = -1;  // -1 not asked yet
int g_timeout_ms = 10 * 60 * 1000;
// Counts up with each pick, so two requests of one process do not carry the same handle token.
int g_token;

// Opens a new connection on each call instead of sharing GLib's own, so the caller must unref it.
// Null means no address or a failed connect.
GDBusConnection* session_bus() {
    const char* address = vessik_env_record().system.dbus_session_bus_address.value_or(nullptr);
    if (!address) return nullptr;
    GError* err = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (err) g_error_free(err);
    return bus;
}

bool valid_utf8(const std::string& s) { return g_utf8_validate(s.data(), gssize(s.size()), nullptr) != 0; }

struct Answer {
    bool done = false;
    // Starts as neither chosen (0) nor cancelled (1), so an answer without a usable code counts as
    // a failure in the pick.
    guint32 code = 2;
    std::string uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
                 gpointer user) {
    // Another peer's signal of another shape is not an answer.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    auto* answers = static_cast<std::map<std::string, Answer>*>(user);
    // Creates the entry when the path is new, so an answer is kept whichever request object sent
    // it; the pick looks up its own path afterwards.
    Answer& a = (*answers)[path];
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    a.code = code;
    if (results) {
        const gchar** uris = nullptr;
        // This format allocates the array but borrows its strings from `results`. So the first URI
        // is copied before the unref, and g_free releases the array alone.
        if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) a.uri = uris[0];
        g_free(uris);
        g_variant_unref(results);
    }
    a.done = true;
}

}  // namespace

bool launcher_portal_uri_path(const char* uri, char* out, uint64_t out_size) {
    if (!out || out_size == 0) return false;
    out[0] = 0;
    if (!uri || std::strncmp(uri, "file://", 7) != 0) return false;
    // Only a local file will do: the host part is empty or "localhost".
    const char* p = uri + 7;
    const char* slash = std::strchr(p, '/');
    if (!slash) return false;
    const std::string host(p, size_t(slash - p));
    if (!host.empty() && g_ascii_strcasecmp(host.c_str(), "localhost") != 0) return false;
    std::string path;
    for (const char* c = slash; *c; ++c) {
        if (*c != '%') {
            path += *c;
            continue;
        }
        const auto hex = [](char h) { return g_ascii_xdigit_value(h); };
        // The tests stop at the first terminator, so a URI ending in "%" or "%4" is refused
        // without reading past its end.
        if (!c[1] || !c[2] || hex(c[1]) < 0 || hex(c[2]) < 0) return false;
        // "%41" gives 4 * 16 + 1 = 65, the letter A; the skip below passes over the two digits.
        path += char(hex(c[1]) * 16 + hex(c[2]));
        c += 2;
    }
    // A decoded "%00" would end the C string early and name another file, so it is refused.
    if (path.find('\0') != std::string::npos || !valid_utf8(path)) return false;
    const std::string cut = launcher_utf8_cut(path, size_t(out_size - 1));
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = 0;
    return true;
}

void launcher_portal_recheck() { g_known = -1; }
void launcher_portal_set_timeout_ms(int ms) { g_timeout_ms = ms > 0 ? ms : 1; }

bool launcher_portal_available() {
    if (g_known >= 0) return g_known == 1;
    // Set before anything can fail, so a missing bus or an unanswered call is remembered as "no
    // portal" until a recheck.
    g_known = 0;
    GDBusConnection* bus = session_bus();
    if (!bus) return false;
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kPortalName),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r) {
        gboolean owned = FALSE;
        g_variant_get(r, "(b)", &owned);
        g_known = owned ? 1 : 0;
        g_variant_unref(r);
    }
    g_object_unref(bus);
    return g_known == 1;
}

int launcher_portal_pick(int kind, const char* title, const char* const* patterns, int count, const char* filter_name,
                         const char* start_folder, char* out, uint64_t out_size) {
    if (!out || out_size == 0) return -1;
    out[0] = 0;
    GMainContext* ctx = g_main_context_new();
    // Must come before the subscription: GIO delivers signals to the context that is the thread's
    // default when subscribing, and the loop below pumps this one.
    g_main_context_push_thread_default(ctx);
    GDBusConnection* bus = session_bus();
    int result = -1;
    if (bus) {
        std::map<std::string, Answer> answers;
        // Answers are taken from the portal alone, not from any other peer on the bus.
        const guint sub = g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response",
                                                             nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
                                                             &answers, nullptr);
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
        char token[32];
        std::snprintf(token, sizeof token, "vessik%d", ++g_token);
        g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token));
        g_variant_builder_add(&opts, "{sv}", "modal", g_variant_new_boolean(TRUE));
        if (kind == 2) g_variant_builder_add(&opts, "{sv}", "directory", g_variant_new_boolean(TRUE));
        if (kind == 2 && start_folder && *start_folder)
            g_variant_builder_add(&opts, "{sv}", "current_folder", g_variant_new_bytestring(start_folder));
        if (kind != 2 && patterns && count > 0) {
            GVariantBuilder globs;
            g_variant_builder_init(&globs, G_VARIANT_TYPE("a(us)"));
            for (int i = 0; i < count; ++i)
                if (patterns[i] && *patterns[i]) g_variant_builder_add(&globs, "(us)", 0u, patterns[i]);
            const std::string caption = launcher_picker_filter_caption(filter_name, patterns, count);
            GVariantBuilder filters;
            g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
            g_variant_builder_add(&filters, "(s@a(us))", caption.c_str(), g_variant_builder_end(&globs));
            g_variant_builder_add(&opts, "{sv}", "filters", g_variant_builder_end(&filters));
        }
        const char* fallback = kind == 2 ? "Select folder" : kind == 1 ? "Save file" : "Select file";
        GError* err = nullptr;
        // The five seconds cover the portal's reply with the request handle; the user's choice has
        // its own, longer wait below.
        GVariant* r = g_dbus_connection_call_sync(
            bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", kind == 1 ? "SaveFile" : "OpenFile",
            g_variant_new("(ss@a{sv})", "", title && *title ? title : fallback, g_variant_builder_end(&opts)),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        if (err) g_error_free(err);
        if (r) {
            const gchar* handle = nullptr;
            g_variant_get(r, "(&o)", &handle);
            const std::string path = handle ? handle : "";
            g_variant_unref(r);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeout_ms);
            // The lookup adds an unanswered entry if none has come. The iteration does not block,
            // so the deadline is tested at least after each short sleep.
            while (!answers[path].done && std::chrono::steady_clock::now() < until) {
                if (!g_main_context_iteration(ctx, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const Answer& a = answers[path];
            if (a.done && a.code == 1) result = 0;  // cancelled
            else if (a.done && a.code == 0 && launcher_portal_uri_path(a.uri.c_str(), out, out_size)) result = 1;
        }
        // The callback writes into `answers`, so the subscription ends before that map goes out of
        // scope.
        g_dbus_connection_signal_unsubscribe(bus, sub);
        g_object_unref(bus);
    }
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return result;
}
