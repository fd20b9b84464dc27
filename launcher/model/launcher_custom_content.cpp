// launcher_custom_content.cpp — the custom-content operations of launcher_custom_content.h.
#include "launcher/model/launcher_custom_content.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

using Provider = HolvanLauncherCCustomContentProvider;

// The provider's callbacks write straight into these fixed fields, so the last byte is forced to a
// terminator before the text is read as a string. A text that fills its field loses its last
// character.
template <size_t N>
void cut(char (&text)[N]) {
    text[N - 1] = '\0';
}

bool has_entries(const Provider* p) { return p && p->entry_count && p->entry_get; }
// A review needs all four callbacks. With one missing, no review is built and the submit and
// cancel operations return 0.
bool has_review(const Provider* p) {
    return p && p->review_count && p->review_get && p->review_submit && p->review_cancel;
}

// The host's last error when it gives one, else `fallback`.
void fail(LauncherModel* m, const char* fallback) {
    const Provider* p = m->custom_content;
    const char* why = p && p->last_error ? p->last_error(p->user) : nullptr;
    launcher_text_copy(m->custom_content_message, why && *why ? why : fallback);
}

// Replaces the whole status, so old details do not linger. The state set here is also what the
// next poll compares with: after a local 1, a host that reports 1 counts as unchanged.
void set_status(LauncherModel* m, int32_t state, const char* message) {
    m->custom_status = HolvanLauncherCCustomContentStatus{};
    m->custom_status.state = state;
    m->custom_status.progress = -1;
    launcher_text_copy(m->custom_status.message, message);
}

// Expects has_review to hold and the previous review to be dropped already, because the array
// pointers are overwritten. On failure custom_review_ready stays 0, which blocks submitting but
// not cancelling.
void build_review(LauncherModel* m) {
    const Provider* p = m->custom_content;
    const int count = p->review_count(p->user);
    if (count > LAUNCHER_CUSTOM_REVIEW_MAX) {
        launcher_text_copy(m->custom_content_message, "Too many import details to review. Cancel and try again.");
        return;
    }
    // A count of zero or less still allocates one element, so an empty review is valid and becomes
    // ready with 0 entries.
    const int n = std::max(count, 1);
    auto* entries = new (std::nothrow) HolvanLauncherCCustomContentReviewEntry[n]();
    auto* summaries = new (std::nothrow) HolvanLauncherCCustomContentSummary[n]();
    // The pointers are stored before they are checked, so that drop_review can free the one array
    // that was allocated when the other was not.
    m->custom_review_entries = entries;
    m->custom_review_summaries = summaries;
    const char* const broken = "Some import details could not be loaded. Cancel and try again.";
    if (!entries || !summaries) {
        launcher_model_custom_content_drop_review(m);
        launcher_text_copy(m->custom_content_message, broken);
        return;
    }
    for (int i = 0; i < count; ++i) {
        HolvanLauncherCCustomContentReviewEntry& e = entries[i];
        const bool read = p->review_get(p->user, i, &e) != 0;
        cut(e.id), cut(e.name), cut(e.description), cut(e.note);
        // An entry needs an id and a kind of 0 or 1. Kind 1 also needs at least one option and a
        // callback to read the options with.
        bool ok = read && e.id[0] && e.kind >= 0 && e.kind <= 1 && (e.kind == 0 || (e.option_count >= 1 && p->option_get));
        // Ids must be unique. Comparing with the earlier entries is enough, as each pair is then
        // checked once, and a single bad entry rejects the whole review.
        for (int j = 0; ok && j < i; ++j) ok = std::strcmp(entries[j].id, e.id) != 0;
        if (!ok) {
            launcher_model_custom_content_drop_review(m);
            launcher_text_copy(m->custom_content_message, broken);
            return;
        }
        // The summaries start from the host's own id and note. They are what a later submit hands
        // back, while the entries keep the text as it was read.
        launcher_text_copy(summaries[i].id, e.id);
        launcher_text_copy(summaries[i].note, e.note);
    }
    m->custom_review_count = std::max(count, 0);
    // Set last, once each entry has been checked and copied.
    m->custom_review_ready = 1;
}

}  // namespace

// Can be called repeatedly: deleting a null array does nothing, and the pointers are cleared after
// the first call.
void launcher_model_custom_content_drop_review(LauncherModel* m) {
    if (!m) return;
    delete[] m->custom_review_entries;
    delete[] m->custom_review_summaries;
    m->custom_review_entries = nullptr;
    m->custom_review_summaries = nullptr;
    m->custom_review_count = 0;
    m->custom_review_ready = 0;
}

int launcher_model_custom_content_available(const LauncherModel* m) { return m && has_entries(m->custom_content); }

int launcher_model_custom_content_busy(const LauncherModel* m) {
    // State 1 is a running import and state 4 one that waits for its review. Both block a new
    // import.
    return m && (m->custom_status.state == 1 || m->custom_status.state == 4);
}

int launcher_model_custom_content_review_available(const LauncherModel* m) { return m && has_review(m->custom_content); }

void launcher_model_custom_content_poll(LauncherModel* m) {
    const Provider* p = m ? m->custom_content : nullptr;
    if (!p || !p->status_get) return;
    // The host fills a local copy, so a failed read or an unknown state leaves the last good
    // status in the model.
    HolvanLauncherCCustomContentStatus s{};
    s.progress = -1;
    if (!p->status_get(p->user, &s)) {
        fail(m, "Could not read import status.");
        return;
    }
    cut(s.message), cut(s.details);
    // Out-of-range progress is pulled to the ends: 250 becomes 100 and -7 becomes -1.
    s.progress = std::clamp(s.progress, -1, 100);
    if (s.state < 0 || s.state > 4) {
        fail(m, "The importer returned an unknown status.");
        return;
    }
    // Must be worked out before the new status overwrites the old one.
    const bool changed = s.state != m->custom_status.state;
    m->custom_status = s;
    if (!changed) return;
    // The review is dropped and rebuilt only when the state changes. While it stays at 4, repeated
    // polls leave the summaries alone, and a review that failed to build is not tried again.
    launcher_model_custom_content_drop_review(m);
    if (s.state == 4 && has_review(p)) build_review(m);
}

bool launcher_model_custom_content_import(LauncherModel* m, const char* type_id, const char* source, const char* options) {
    if (!launcher_model_custom_content_available(m)) return false;
    // Refreshes the status first, so an import that has finished since the last poll does not
    // block this one. The availability check above has already ruled out a null model and
    // provider.
    launcher_model_custom_content_poll(m);
    const Provider* p = m->custom_content;
    if (m->custom_status.state == 1) {
        launcher_text_copy(m->custom_content_message, "Wait for the current import to finish.");
        return false;
    }
    if (m->custom_status.state == 4) {
        launcher_text_copy(m->custom_content_message, "Complete or cancel the content review first.");
        return false;
    }
    if (!p->import_content || !p->status_get || launcher_text_empty(type_id) || launcher_text_empty(source)) {
        launcher_text_copy(m->custom_content_message, "Choose a supported file or folder to import.");
        return false;
    }
    m->custom_content_message[0] = '\0';
    launcher_model_custom_content_drop_review(m);
    if (p->import_content(p->user, type_id, source, m->media_path, options ? options : "")) {
        // Marks the import as running at once, so a second request is refused even before the host
        // reports its new state.
        set_status(m, 1, "Importing custom content...");
        return true;
    }
    fail(m, "The importer could not start.");
    return false;
}

int launcher_model_custom_content_review_submit(LauncherModel* m) {
    const Provider* p = m ? m->custom_content : nullptr;
    if (!has_review(p) || m->custom_status.state != 4 || !m->custom_review_ready) return 0;
    // If the host refuses, the review and its summaries are kept so that the details can be
    // corrected and sent again.
    if (!p->review_submit(p->user, m->custom_review_summaries, m->custom_review_count, m)) {
        fail(m, "Check the details below and try again.");
        return 0;
    }
    m->custom_content_message[0] = '\0';
    // The arrays may be freed only after review_submit has returned, because they are its
    // arguments.
    launcher_model_custom_content_drop_review(m);
    set_status(m, 1, "Importing...");
    return 1;
}

int launcher_model_custom_content_review_cancel(LauncherModel* m) {
    const Provider* p = m ? m->custom_content : nullptr;
    // custom_review_ready is not required here, unlike for submit, so an import whose review could
    // not be built can still be cancelled.
    if (!has_review(p) || m->custom_status.state != 4) return 0;
    if (!p->review_cancel(p->user)) {
        fail(m, "This import could not be cancelled. Please try again.");
        return 0;
    }
    launcher_model_custom_content_drop_review(m);
    m->custom_content_message[0] = '\0';
    set_status(m, 0, "");
    return 1;
}

int launcher_model_custom_content_open_folder(LauncherModel* m, const char* type_id) {
    const Provider* p = m ? m->custom_content : nullptr;
    if (!has_entries(p) || !p->open_folder) return 0;
    // A null type id is passed to the host as an empty text.
    if (!p->open_folder(p->user, type_id ? type_id : "")) {
        fail(m, "The content folder could not be opened.");
        return 0;
    }
    m->custom_content_message[0] = '\0';
    return 1;
}

// The record is emptied before the provider is asked, so a missing model or callback leaves the
// caller with blank fields and a result of 0. The other getters below work the same way.
int launcher_model_custom_content_type_get(const LauncherModel* m, int index, HolvanLauncherCCustomContentType* out) {
    if (!out) return 0;
    *out = HolvanLauncherCCustomContentType{};
    const Provider* p = m ? m->custom_content : nullptr;
    if (!p || !p->type_get || !p->type_get(p->user, index, out)) return 0;
    cut(out->id), cut(out->label), cut(out->help), cut(out->patterns), cut(out->pattern_label);
    return 1;
}

int launcher_model_custom_content_entry_get(const LauncherModel* m, int index, HolvanLauncherCCustomContentEntry* out) {
    if (!out) return 0;
    *out = HolvanLauncherCCustomContentEntry{};
    const Provider* p = m ? m->custom_content : nullptr;
    // Entries also need the provider's count callback, the same condition that makes custom
    // content available.
    if (!has_entries(p) || !p->entry_get(p->user, index, out)) return 0;
    cut(out->id), cut(out->name), cut(out->kind), cut(out->description);
    cut(out->location), cut(out->note), cut(out->warning), cut(out->warning_details);
    return 1;
}

int launcher_model_custom_content_option_get(const LauncherModel* m, const char* key, int index,
                                             HolvanLauncherCCustomContentOption* out) {
    if (!out) return 0;
    *out = HolvanLauncherCCustomContentOption{};
    const Provider* p = m ? m->custom_content : nullptr;
    // The key is checked before the provider is called, so the host never receives a null one.
    if (!key || !p || !p->option_get || !p->option_get(p->user, key, index, out)) return 0;
    cut(out->value), cut(out->label);
    return 1;
}

int launcher_model_music_choice_get(const LauncherModel* m, int index, HolvanLauncherCMusicChoice* out) {
    if (!out) return 0;
    *out = HolvanLauncherCMusicChoice{};
    // Music choices come from a provider of their own and work without a custom-content provider.
    const HolvanLauncherCMusicChoiceProvider* p = m ? m->music_choice : nullptr;
    if (!p || !p->choice_get || !p->choice_get(p->user, index, out)) return 0;
    cut(out->id), cut(out->name);
    return 1;
}
