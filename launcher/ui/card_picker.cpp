// card_picker.cpp — the memory-card manager's file dialogs of card_picker.h.
#include "launcher/ui/card_picker.h"

#include <system_error>

#include "launcher/ui/card_view.h"
#include "launcher/ui/launcher_files.h"

namespace cardpicker {
namespace {

// Maps a request onto one dialog description and runs it in either of two front ends. A row of
// fixed properties chosen by the request's kind feeds `dialog_for`, and both `choose` and
// `builtin_request` start from its result, so the two dialogs agree on title and patterns. The
// desktop path reports failure through one shared error word, which has to be read before the next
// dialog resets it.
struct KindRow {
    const char* title;
    bool cards;  // the card filter, else single saves
    bool save;
};
// Rows stand in the numeric order of `Kind`, because `row` indexes by its value.
const KindRow kKinds[] = {
    {"Open Card", true, false},
    {"Save Card As", true, true},
    {"Export PS1 save", false, true},
    {"Import PS1 save", false, false},
};

// A value outside 0..3 falls back to "Open Card"; a fifth kind needs a row here and a higher
// bound.
const KindRow& row(Kind kind) {
    const int i = int(kind);
    return kKinds[i >= 0 && i < 4 ? i : 0];
}

std::vector<std::string> split_patterns(const std::string& list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= list.size()) {
        // Empty pieces are dropped: "*.mcd;;*.mcr;" gives two patterns. A trailing semicolon
        // leaves `at` equal to the size, which `substr` still accepts.
        const size_t end = list.find(';', at);
        const std::string one = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!one.empty()) out.push_back(one);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The desktop dialog: 1 chosen, 0 cancelled; a dialog that could not run leaves code 1.
uint32_t g_desktop_error = 0;
int desktop_dialog(Dialog& d) {
    // Cleared first, so a cancel after an earlier failure does not report the old code.
    g_desktop_error = 0;
    const std::vector<std::string> pats = split_patterns(d.filters.empty() ? std::string() : d.filters[0].second);
    std::vector<const char*> arr;
    // These pointers borrow from `pats`, which must stay alive and unchanged until the dialog
    // returns.
    for (const std::string& p : pats) arr.push_back(p.c_str());
    const char* name = d.filters.empty() ? nullptr : d.filters[0].first.c_str();
    std::string out(4096, '\0');
    const int r = d.save ? launcher_try_pick_save_file(d.title.c_str(), arr.data(), int(arr.size()), name, out.data(),
                                                       out.size())
                         : launcher_try_pick_file(d.title.c_str(), arr.data(), int(arr.size()), name, out.data(),
                                                  out.size());
    if (r == 1) {
        d.file = out.c_str();
        return 1;
    }
    if (r < 0) g_desktop_error = 1;
    return 0;
}
uint32_t desktop_error() { return g_desktop_error; }

}  // namespace

Dialog dialog_for(const Request& request) {
    const KindRow& k = row(request.kind);
    Dialog d;
    d.title = k.title;
    d.save = k.save;
    d.flags = k.save ? kSaveFlags : kOpenFlags;
    if (k.cards) {
        d.filters = {{"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"}, {"All files", "*.*"}};
        d.default_extension = "mcd";
    } else {
        d.filters = {{"PS1 single saves", "*.mcs"}, {"All files", "*.*"}};
        d.default_extension = "mcs";
    }
    const std::string start = cardview::utf8_bytes(request.start);
    // The buffer takes the start only when it leaves room for the terminator (UTF-16 units).
    size_t units = 0;
    // Counts UTF-16 units from UTF-8 bytes: continuation bytes add 0, a four-byte lead adds 2 for
    // its surrogate pair, other leads add 1.
    for (unsigned char c : start) units += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
    if (units < kFileBufferUnits) d.file = start;
    d.initial_folder = request.start.parent_path();
    std::error_code ec;
    // A folder as start was also copied into `file` above, so the name is cleared. The
    // `error_code` overload makes a failed query count as "not a folder" instead of throwing.
    if (!request.start.empty() && std::filesystem::is_directory(request.start, ec)) {
        d.initial_folder = request.start;
        d.file.clear();
    }
    return d;
}

Choice choose(const Request& request, DialogFn dialog, ErrorFn error) {
    if (!dialog) {
        dialog = desktop_dialog;
        // The desktop's error word is paired with the desktop dialog alone; a caller's dialog
        // without an error function reports failures as cancels.
        if (!error) error = desktop_error;
    }
    Dialog d = dialog_for(request);
    Choice c;
    if (dialog(d)) {
        // Going through `u8string` makes the path read the bytes as UTF-8 whatever the system code
        // page is.
        c.path = std::filesystem::path(std::u8string(d.file.begin(), d.file.end()));
        return c;
    }
    const uint32_t code = error ? error() : 0;
    if (code != 0)
        c.error = "The Windows file dialog failed (code " + std::to_string(code) + "). No card was changed.";
    return c;
}

PickRequest builtin_request(const Request& request) {
    const Dialog d = dialog_for(request);
    PickRequest r;
    r.kind = d.save ? 1 : 0;
    r.title = d.title;
    r.filters = split_patterns(d.filters[0].second);
    r.filter_name = d.filters[0].first;
    // The browser starts at an existing file, else in the proposal's folder.
    std::error_code ec;
    const bool file_exists = !d.file.empty() && std::filesystem::is_regular_file(request.start, ec);
    r.start_path = file_exists ? d.file : cardview::utf8_bytes(d.initial_folder);
    return r;
}

}  // namespace cardpicker
