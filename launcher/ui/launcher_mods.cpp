// launcher_mods.cpp — the Mods view, Quick Mods, presets and resource pickers (see the header).
#include "launcher/ui/launcher_mods.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/capi/launcher_mod_visibility.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_dir_url.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/mod_option_editors.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 col(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A provider text field as a string, read within its array even when unterminated.
template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}
template <size_t N>
bool empty(const char (&text)[N]) {
    return text[0] == 0;
}

// Results of every kind go through the model's one message buffer, which the toolbars draw and the
// quick list uses as a tooltip, so a new notice replaces the last one. The text is cut to 255
// bytes before the copy, and it passes through "%s", so a percent sign in a mod's name prints as
// itself.
void notice(LauncherModel* m, const std::string& text) {
    std::snprintf(m->launch_message, sizeof m->launch_message, "%s", launcher_utf8_cut(text, 255).c_str());
}

// A mod switch or option can change what the BIOS status should say, so the routines here that
// change features, packages or options end with this call. It does nothing unless checking is on
// and a BIOS applies to the model.
void refresh_bios(LauncherModel* m) {
    if (m->bios_verify && launcher_model_bios_applies(m)) launcher_model_refresh_bios_status(m);
}

// Only the ASCII letters A to Z change, by adding 32 ('A' 65 becomes 'a' 97). Bytes of multi-byte
// characters pass through untouched, so UTF-8 text stays valid but accented capitals do not fold.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}
// A null or blank query matches everything. Otherwise the whole query must appear as one run of
// characters; it is not split into words.
bool contains_ci(const std::string& hay, const char* query) {
    if (!query || !*query) return true;
    return lower(hay).find(lower(query)) != std::string::npos;
}

// All three callbacks must be present. The answer decides which Mods page is drawn: with it the
// feature pages, without it the package page, where whole packages are enabled.
bool has_features(const HolvanLauncherCModProvider* p) { return p && p->feature_count && p->feature_get && p->feature_enable; }

// Every feature record used here comes through this reader. The record is cleared first, so fields
// the provider leaves alone read as zero or blank. On false the contents must not be used; callers
// skip that index. The feature callbacks must already have been checked.
bool read_feature(const HolvanLauncherCModProvider* p, int index, HolvanLauncherCModFeature* out) {
    *out = HolvanLauncherCModFeature{};
    if (!p->feature_get(p->user_data, index, out)) return false;
    // A bounded copy: every text field ends inside its array.
    out->id[sizeof out->id - 1] = out->package_id[sizeof out->package_id - 1] = 0;
    out->name[sizeof out->name - 1] = out->group[sizeof out->group - 1] = 0;
    out->package_name[sizeof out->package_name - 1] = out->package_version[sizeof out->package_version - 1] = 0;
    out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = 0;
    out->source_name[sizeof out->source_name - 1] = out->source_url[sizeof out->source_url - 1] = 0;
    out->status[sizeof out->status - 1] = 0;
    // mod_author_pieces walks the links up to this count, so it is held to the eight entries of
    // the array whatever the provider reports; 12 becomes 8 and -1 becomes 0.
    out->author_link_count = std::clamp(out->author_link_count, 0, 8);
    for (auto& l : out->author_links) l.label[sizeof l.label - 1] = l.url[sizeof l.url - 1] = 0;
    return true;
}

// The resource counterpart of read_feature: clear, fetch, then end each text inside its array. It
// calls feature_resource_get without a test, so the caller checks that the callback exists.
bool read_resource(const HolvanLauncherCModProvider* p, const char* pkg, const char* id, int index,
                   HolvanLauncherCModResource* out) {
    *out = HolvanLauncherCModResource{};
    if (!p->feature_resource_get(p->user_data, pkg, id, index, out)) return false;
    out->id[sizeof out->id - 1] = out->label[sizeof out->label - 1] = 0;
    out->description[sizeof out->description - 1] = out->path[sizeof out->path - 1] = 0;
    out->status[sizeof out->status - 1] = out->file_patterns[sizeof out->file_patterns - 1] = 0;
    out->file_description[sizeof out->file_description - 1] = out->kind[sizeof out->kind - 1] = 0;
    return true;
}

// Ends every text of an option record the provider filled inside its array.
void bound_option(HolvanLauncherCModOption* o) {
    // Unlike the record readers above, this does not clear anything, so callers start from a
    // zeroed record and call it only after the provider's read succeeds.
    o->id[sizeof o->id - 1] = o->label[sizeof o->label - 1] = o->description[sizeof o->description - 1] = 0;
    o->group[sizeof o->group - 1] = o->value[sizeof o->value - 1] = 0;
    o->default_value[sizeof o->default_value - 1] = 0;
}

// The resource can be imported (the record's last word marks it) through the provider.
bool resource_importable(const HolvanLauncherCModProvider* p, const HolvanLauncherCModResource& r) {
    return r.reserved != 0 && p->feature_resource_import;
}
// There must be some way to store a choice: either a plain path setter or an import. A resource
// with neither gets no block under Files, and the picker refuses to open for it.
bool resource_settable(const HolvanLauncherCModProvider* p, const HolvanLauncherCModResource& r) {
    return p->feature_resource_set_path || resource_importable(p, r);
}

// Draws a clickable link for a web address and plain muted text for anything else, so other
// schemes never reach the opener from here. The address serves as the widget ID, which keeps two
// links with the same label apart, and the tooltip shows where a click will lead.
void link(const char* label, const char* url, const LauncherTheme& th) {
    if (!mod_url_linkable(url)) {
        ImGui::TextColored(col(th.text_muted), "%s", label);
        return;
    }
    ImGui::PushID(url);
    if (hvui_text_link(label, th)) launcher_open_url(url);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
    ImGui::PopID();
}

// Null for any channel but 1 and 2, so callers can test the result and skip the badge.
const char* channel_word(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : nullptr; }
// Every value except 1 gives the developer text, so callers test for channel 1 or 2 before asking.
const char* channel_note(int channel) {
    return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                          "something looks wrong."
                        : "A work-in-progress instrument rather than a player feature. Released builds do not include "
                          "it -- you are seeing it because this is a local build.";
}

}  // namespace

// ---- Shared routines ----

bool change_mod_feature(LauncherModel* m, const HolvanLauncherCModFeature& f, bool enabled) {
    if (!m) return false;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    // The order of the tests matters: the provider is called last, once it is known to have the
    // callback, the model allows mods to be opened and the feature is one the player may see. A
    // refusal at any step counts as failure and nothing is switched.
    const bool done = p && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, &f) &&
                      p->feature_enable(p->user_data, f.package_id, f.id, enabled ? 1 : 0);
    // Only a successful switch to on goes looking for missing files, starting at resource 0.
    // Switching off never opens a dialog.
    if (!done) mod_note_error(m);
    else if (enabled) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    refresh_bios(m);
    return done;
}

// Exact, case-sensitive package ids that belong to a settings group. Callers here mostly use it as
// a yes or no: a non-null answer keeps the package out of the feature, package and quick lists,
// and "Disable all" leaves it as it is. The result is a string literal and needs no freeing.
const char* launcher_settings_group(const char* package_id) {
    if (!package_id) return nullptr;
    for (const char* id : {"psx.enhancement.crt-filter", "psx.enhancement.image-filtering",
                           "psx.enhancement.internal-resolution", "psx.enhancement.pgxp"})
        if (!std::strcmp(package_id, id)) return "Display";
    if (!std::strcmp(package_id, "psx.enhancement.enhanced-audio") || !std::strcmp(package_id, "psx.feature.rewind"))
        return "General";
    if (!std::strcmp(package_id, "psx.runtime.settings")) return "Runtime";
    return nullptr;
}

// Looks for another feature of the same package by scanning the provider's whole list. Pass a null
// out to test only for presence; out is written only when the answer is true.
bool diagnostic_sibling(const HolvanLauncherCModProvider* p, const HolvanLauncherCModFeature& f, const char* sibling_id,
                        HolvanLauncherCModFeature* out) {
    if (!p || !p->feature_count || !p->feature_get || !sibling_id) return false;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModFeature g;
        if (!read_feature(p, i, &g)) continue;
        if (!std::strcmp(g.package_id, f.package_id) && !std::strcmp(g.id, sibling_id)) {
            if (out) *out = g;
            return true;
        }
    }
    return false;
}

// The kind "file-or-directory" is not a directory here: it is treated as a file, and
// draw_resource_block adds a second button for choosing a folder.
bool mod_resource_is_directory(const HolvanLauncherCModResource& r) {
    return !std::strcmp(r.kind, "directory") || !std::strcmp(r.kind, "folder");
}

bool mod_url_linkable(const char* url) {
    if (!url) return false;
    const std::string u = lower(url);
    return (u.rfind("http://", 0) == 0 && u.size() > 7) || (u.rfind("https://", 0) == 0 && u.size() > 8);
}

// ---- Feature list ----

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const HolvanLauncherCModFeature &x = a.feature, &y = b.feature;
    // The group "Advanced" goes after all others, whatever its spelling would give: Advanced,
    // Audio and Video come out as Audio, Video, Advanced.
    const bool xa = !std::strcmp(x.group, "Advanced"), ya = !std::strcmp(y.group, "Advanced");
    if (xa != ya) return ya;
    // Comparing the group before the name keeps features of one group next to each other.
    // draw_mod_features relies on that when it cuts the sorted list into sections.
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    // Within its group the debug server goes last, ahead of any comparison by name.
    const bool xd = !std::strcmp(x.id, "debug-server"), yd = !std::strcmp(y.id, "debug-server");
    if (xd != yd) return yd;
    if (int c = std::strcmp(x.name, y.name)) return c < 0;
    // Features with equal names are settled by package and then by id, so their order depends on
    // the records alone and rows do not trade places between frames.
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

// The searched fields are joined with spaces into one text, so a query may match in any of them,
// and may even run from the end of one field into the next.
bool mod_feature_matches(const char* query, const HolvanLauncherCModFeature& f) {
    if (!query || !*query) return true;
    std::string text = field(f.name) + " " + field(f.id) + " " + field(f.group) + " " + field(f.author) + " " +
                       field(f.description) + " " + field(f.package_name) + " " + field(f.package_id) + " " +
                       field(f.status);
    // The channel's word is added in the player's language, as the badge tooltip shows it, so
    // typing that word finds the features that carry the badge.
    if (const char* word = channel_word(f.channel)) text += std::string(" ") + tr(word);
    return contains_ci(text, query);
}

// Fills the list for one frame and repairs the selection. The listed count covers every feature
// the page may show, while items holds only those matching the search; that lets the page tell
// "none installed" from "none matching". Item indexes are the provider's, not row positions.
void mod_feature_list_build(LauncherModel* m, ModFeatureList* out) {
    // Emptied before the early return, since the caller reuses the same list every frame and must
    // not see old rows when the provider has no features.
    out->items.clear();
    out->listed = 0;
    out->first_listed = -1;
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!has_features(p)) return;
    const int count = p->feature_count(p->user_data);
    // The catalog can shrink between frames, so the selection is pulled back into range first:
    // with 3 features left, a selection of 5 becomes 2, and with none it becomes 0.
    if (count < 1) m->mod_feature_selected = 0;
    else if (m->mod_feature_selected >= count) m->mod_feature_selected = count - 1;
    bool selected_listed = false;
    m->mod_search[sizeof m->mod_search - 1] = 0;
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item;
        item.index = i;
        if (!read_feature(p, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
        // When the package also has an "inputs" feature, "osd" gets no row of its own;
        // draw_feature_detail offers it as the Input Display choice of "inputs". Without that
        // sibling it stays an ordinary row, or there would be no way to reach it here.
        if (!std::strcmp(item.feature.id, "osd") && diagnostic_sibling(p, item.feature, "inputs", nullptr)) continue;
        if (launcher_settings_group(item.feature.package_id)) continue;
        if (out->listed++ == 0) out->first_listed = i;
        // Noted before the search filter, so typing in the search box does not move the selection
        // away from a feature that is still listed but no longer matches.
        if (i == m->mod_feature_selected) selected_listed = true;
        if (mod_feature_matches(m->mod_search, item.feature)) out->items.push_back(item);
    }
    std::stable_sort(out->items.begin(), out->items.end(), mod_feature_less);
    // Only a selection that may not be shown at all is replaced. It moves to the first row as
    // sorted, or to the first listed feature when the search matches nothing. This has to follow
    // the sort, because front() means the top row.
    if (!selected_listed && out->listed > 0)
        m->mod_feature_selected = out->items.empty() ? out->first_listed : out->items.front().index;
}

// Splits a comma-separated list: "*.png,,*.dds" gives "*.png" and "*.dds". Blank pieces are
// dropped and null gives an empty list. Spaces are kept as part of a piece.
std::vector<std::string> mod_resource_patterns(const char* patterns) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* c = patterns ? patterns : "";; ++c) {
        // The terminating zero is handled like a comma, so the last piece is stored before the
        // loop ends.
        if (*c == ',' || *c == 0) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (!*c) break;
        } else {
            piece += *c;
        }
    }
    return out;
}

// Turns dialog patterns into text for the player. For "*.bin,*.BIN,*" the first piece shows as
// ".bin", the second is a repeat in another letter case and is dropped, and "*" only sets the
// flag, giving ".bin (other filenames also shown)".
std::string mod_file_types(const char* patterns) {
    std::vector<std::string> shown;
    std::vector<std::string> seen;
    bool others = false;
    for (const std::string& piece : mod_resource_patterns(patterns)) {
        if (piece == "*" || piece == "*.*") {
            others = true;
            continue;
        }
        bool dup = false;
        for (const std::string& s : seen) dup = dup || launcher_text_equal_ci(s.c_str(), piece.c_str());
        if (dup) continue;
        seen.push_back(piece);
        // Only the star is removed and the dot stays. A piece such as "disc.cue", which does not
        // start with "*.", is shown whole.
        shown.push_back(piece.rfind("*.", 0) == 0 ? piece.substr(1) : piece);
    }
    // Also reached when the only patterns were "*" or "*.*"; the note about other filenames would
    // add nothing there.
    if (shown.empty()) return "Any file";
    std::string list;
    for (const std::string& s : shown) list += (list.empty() ? "" : ", ") + s;
    // The cut comes before the closing note is added, so a long list of types loses its tail but
    // not the note.
    list = launcher_utf8_cut(list, 511);
    if (others) list += " (other filenames also shown)";
    return list;
}

// Switches off every enabled feature that is neither concealed nor owned by a settings group, as
// one step: if the provider refuses one, those already off are switched back on and the reason is
// shown. True means all of them went off, including when none was on.
bool mod_disable_all(LauncherModel* m) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!has_features(p)) return false;
    // All records are read before the first switch, so a failed read returns with nothing changed.
    // The copies also keep the ids and names needed for putting features back.
    std::vector<HolvanLauncherCModFeature> all;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        HolvanLauncherCModFeature f;
        if (!read_feature(p, i, &f)) {
            mod_note_error(m);
            return false;
        }
        all.push_back(f);
    }
    std::vector<size_t> switched;
    for (size_t i = 0; i < all.size(); ++i) {
        const HolvanLauncherCModFeature& f = all[i];
        if (launcher_settings_group(f.package_id) || launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
        if (p->feature_enable(p->user_data, f.package_id, f.id, 0)) {
            switched.push_back(i);
            continue;
        }
        const char* why = p->error ? p->error(p->user_data) : nullptr;
        // The reason is copied before the restore calls below, as those use the same provider and
        // could replace its error text.
        std::string kept = why && *why ? why : "";
        // Put back what was already switched off, last first; name any that stays off.
        std::string stuck;
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
            const HolvanLauncherCModFeature& back = all[*it];
            // Names are put in front because the walk runs backwards. If A, B and C were switched
            // off and then C and A refuse to come back, the text is "C" and then "A, C", in list
            // order again.
            if (!p->feature_enable(p->user_data, back.package_id, back.id, 1))
                stuck = field(back.name) + (stuck.empty() ? "" : ", ") + stuck;
        }
        // With no text from the provider, the usual error note is written first and read back from
        // the message buffer, so the names of stuck features can still be added to it.
        if (kept.empty()) {
            mod_note_error(m);
            kept = m->launch_message;
        }
        if (!stuck.empty()) kept += " Could not switch back on: " + stuck + ".";
        notice(m, kept);
        return false;
    }
    refresh_bios(m);
    notice(m, "All mod features disabled. Changes apply on PLAY.");
    return true;
}

// ---- Author line ----

std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const HolvanLauncherCModAuthorLink* links,
                                              int link_count) {
    std::vector<ModAuthorPiece> out;
    const std::string text = author ? author : "";
    size_t at = 0;
    // Each round finds the earliest linked name at or after the current position, emits the plain
    // text before it and then the name with its address. "Alpha and Beta" with a link for Beta
    // gives "Alpha and " without an address and "Beta" with one. Joining the pieces restores the
    // author text exactly.
    while (at < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; links && i < link_count; ++i) {
            const std::string name = field(links[i].label);
            // A blank label would be found at every position and move the scan forward by nothing,
            // so the loop would never end. Labels without a web address are passed over and stay
            // plain text.
            if (name.empty() || !mod_url_linkable(links[i].url)) continue;
            const size_t pos = text.find(name, at);
            // The strict comparison means that when two labels start at the same place, the one
            // earlier in the list wins, even if the other is longer.
            if (pos != std::string::npos && (best == std::string::npos || pos < best)) {
                best = pos;
                which = i;
            }
        }
        if (which < 0) {
            out.push_back({text.substr(at), ""});
            break;
        }
        if (best > at) out.push_back({text.substr(at, best - at), ""});
        const std::string name = field(links[which].label);
        out.push_back({name, field(links[which].url)});
        at = best + name.size();
    }
    return out;
}

void draw_linkified_mod_author(const char* author, const HolvanLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& th) {
    if (!author || !*author) return;
    ImGui::TextColored(col(th.text_muted), "by: ");
    int n = 0;
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, link_count)) {
        // Zero spacing joins the pieces into one unbroken line; the separators are already inside
        // the plain pieces.
        ImGui::SameLine(0, 0);
        // The running number keeps pieces apart when the same name and address occur twice in one
        // author line.
        ImGui::PushID(n++);
        if (piece.url.empty()) ImGui::TextColored(col(th.text_muted), "%s", piece.text.c_str());
        else link(piece.text.c_str(), piece.url.c_str(), th);
        ImGui::PopID();
    }
}

// ---- Features page ----

namespace {

void draw_toolbar(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    const bool ps2 = is_ps2_host(m);
    if (!ps2 && p->install) {
        const char* ext = p->archive_extension && *p->archive_extension ? p->archive_extension : ".vudede";
        const char* desc = p->archive_description && *p->archive_description ? p->archive_description
                                                                              : "Vessik mod package (.vudede)";
        char label[96];
        std::snprintf(label, sizeof label, "%s %s", tr("Install"), ext);
        if (ImGui::Button(label)) {
            // The callback takes the provider from the model again instead of using the pointer
            // from the draw call, and tests it anew, since the answer comes when the dialog
            // returns. A null path means no file was chosen and leaves the message as it was.
            ui_pick_file(m, tr("Install Mod Package"), {std::string("*") + ext}, desc, [m](const char* path) {
                if (!path) return;
                const HolvanLauncherCModProvider* q = m->mod_provider;
                if (!q || !q->install) return;
                if (!q->install(q->user_data, path)) mod_note_error(m);
                else notice(m, tr("Package installed. Changes apply when you press PLAY."));
            });
        }
        launcher_debug_note_item(label);
        ImGui::SameLine();
    }
    if (ImGui::Button(tr("Disable all"))) mod_disable_all(m);
    launcher_debug_note_item("Disable all");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", ps2 ? "Disable every mod feature" : "Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // The features page and the packages page edit the same search buffer, so a query typed on one
    // still filters the other.
    ImGui::InputTextWithHint("##mod_search", tr(ps2 ? "Search mods..." : "Search features, groups, packages..."),
                             m->mod_search, sizeof m->mod_search);
    if (m->launch_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
        ImGui::TextWrapped("%s", m->launch_message);
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
}

// Feature ids need only be unique within a package, so both ids go on the ImGui stack. The
// checkbox works on a local copy: if the change is refused, the next frame reads the provider's
// state and the tick returns to what it was.
void draw_feature_row(LauncherModel* m, const LauncherTheme& th, const ModFeatureListItem& item) {
    const HolvanLauncherCModFeature& f = item.feature;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s\n%s%s%s", tr(f.enabled ? "Disable" : "Enable"), f.name, f.description,
                          f.status[0] ? "\n" : "", f.status);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        ImGui::TextColored(col(th.warn), "!");
        if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(col(f.channel == 1 ? th.warn : th.accent2), "%s", tr(f.channel == 1 ? "EXP" : "DEV"));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", tr(channel_word(f.channel)), tr(channel_note(f.channel)));
    }
    ImGui::SameLine();
    char label[320];
    // The package name gets a second line only when it says something the feature name does not.
    const bool sub = f.package_name[0] && std::strcmp(f.package_name, f.name) != 0;
    std::snprintf(label, sizeof label, "%s%s%s", f.name, sub ? "\n" : "", sub ? f.package_name : "");
    if (ImGui::Selectable(label, item.index == m->mod_feature_selected, 0, ImVec2(0, 44)))
        m->mod_feature_selected = item.index;
    launcher_debug_note_item(f.name);
    ImGui::PopID();
    ImGui::PopID();
}

void draw_resource_block(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCModFeature& f,
                         const HolvanLauncherCModResource& r) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    ImGui::PushID(r.id);
    if (r.required) ImGui::TextUnformatted(r.label);
    else ImGui::Text("%s %s", r.label, tr("(optional)"));
    ImGui::PushTextWrapPos(0);
    if (r.description[0]) ImGui::TextUnformatted(r.description);
    const bool dir = mod_resource_is_directory(r);
    if (!dir) ImGui::Text("File types: %s", mod_file_types(r.file_patterns).c_str());
    const bool pack = !std::strcmp(r.file_description, "HD texture pack");
    ImVec4 c;
    // Ready files get a positive colour, with a fixed green for texture packs. A file that is
    // merely absent, either by its status text or because it is optional and has no path, stays
    // muted. Everything else, such as a missing required file, uses the warning colour.
    if (r.ready) c = pack ? ImVec4(0.25f, 0.80f, 0.35f, 1.0f) : col(th.accent2);
    else if (!std::strcmp(r.status, "Not installed") || !std::strcmp(r.status, "No texture pack installed") ||
             (!r.required && !r.path[0]))
        c = col(th.text_muted);
    else c = col(th.warn);
    ImGui::TextColored(c, "%s", r.status[0] ? r.status : tr("Not selected"));
    ImGui::PopTextWrapPos();
    if (r.path[0]) {
        // Finds the last part of the path after either kind of slash, so "packs\hd/wood" shows as
        // "wood". The full path is in the tooltip.
        const char* base = r.path;
        for (const char* s = r.path; *s; ++s)
            if (*s == '/' || *s == '\\') base = s + 1;
        ImGui::TextColored(col(th.text_muted), "%s", base);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const char* pick = pack ? "Select Texture Pack Folder"
                            : tr(r.path[0] ? (dir ? "Change folder" : "Change file") : (dir ? "Select folder" : "Select file"));
    if (ImGui::Button(pick)) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    if (!std::strcmp(r.kind, "file-or-directory")) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Select folder"))) {
            // The picker chooses its dialog by the record's kind, so a copy marked as a directory
            // is enough to get the folder dialog. The original record stays unchanged.
            HolvanLauncherCModResource as_dir = r;
            std::snprintf(as_dir.kind, sizeof as_dir.kind, "%s", "directory");
            pick_mod_feature_resource(m, f.package_id, f.id, as_dir, nullptr);
        }
    }
    // Only an optional resource can be cleared, and only through the path setter; one that can
    // only be imported has no such button.
    if (!r.required && r.path[0] && p->feature_resource_set_path) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear selection"))) {
            if (p->feature_resource_set_path(p->user_data, f.package_id, f.id, r.id, "")) {
                char text[256];
                std::snprintf(text, sizeof text, "%s selection cleared. Changes apply on PLAY.", r.label);
                notice(m, text);
            } else {
                mod_note_error(m);
            }
        }
    }
    if (dir && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Open folder"))) {
            std::string url, error;
            if (!launcher_directory_url(r.path, url, error)) {
                notice(m, "Could not open folder: " + error);
            } else if (launcher_open_url(url.c_str())) {
                notice(m, std::string(r.label) + " opened.");
            } else {
                // The error text is read straight after the failed open, before another SDL call
                // can replace it, with a fixed sentence in case SDL has none.
                const char* why = SDL_GetError();
                notice(m, std::string("Could not open folder: ") + (why && *why ? why : "The system folder opener failed."));
            }
        }
    }
    ImGui::Spacing();
    ImGui::PopID();
}

void draw_feature_detail(LauncherModel* m, const LauncherTheme& th, const ModFeatureList& list) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    HolvanLauncherCModFeature f;
    // The feature is read afresh by index instead of being taken from the list, because a click on
    // a row earlier in this frame may have moved the selection. The listing tests are repeated
    // since the index alone does not prove the feature may be shown.
    const bool ok = list.listed > 0 && read_feature(p, m->mod_feature_selected, &f) &&
                    launcher_mod_feature_listed(p, &f) && !launcher_settings_group(f.package_id);
    if (!ok) {
        ImGui::TextColored(col(th.text_muted), "%s", tr("Install or select a feature to configure it."));
        return;
    }
    ImGui::TextColored(col(th.accent2), "%s", f.name);
    if (m->quick_controls && p->feature_set_quick) {
        bool quick = f.quick != 0;
        if (ImGui::Checkbox(tr("Show in Quick Mods"), &quick) &&
            !p->feature_set_quick(p->user_data, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    if (const char* word = channel_word(f.channel)) {
        ImGui::SameLine();
        ImGui::TextColored(col(f.channel == 1 ? th.warn : th.accent2), "%s", tr(word));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(col(th.text_muted), "%s", f.group);
    }
    ImGui::TextColored(col(th.text_muted), "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
    if (f.source_url[0]) {
        ImGui::TextColored(col(th.text_muted), "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        link(f.source_name[0] ? f.source_name : tr("Project page"), f.source_url, th);
    }
    ImGui::PushTextWrapPos(0);
    if (f.channel == 1 || f.channel == 2) {
        ImGui::TextColored(col(f.channel == 1 ? th.warn : th.accent2), "%s", tr(channel_note(f.channel)));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextUnformatted(f.description);
        ImGui::Spacing();
    }
    ImGui::PopTextWrapPos();
    // The record's word after the diagnostic flag marks a feature with live camera input.
    if (f.reserved) {
        ImGui::Separator();
        ImGui::TextColored(col(th.accent), "%s", tr("3D camera controls"));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                              "keyboard bindings before playing."
                                            : "Enable this feature to expose its camera bindings on the Controller "
                                              "page."));
        ImGui::PopTextWrapPos();
        if (f.enabled && ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    }
    HolvanLauncherCModFeature osd;
    // This is the other half of the rule in mod_feature_list_build that hides "osd" beside
    // "inputs". Both must use the same pair of ids, or the feature would show twice or not at all.
    if (!std::strcmp(f.id, "inputs") && diagnostic_sibling(p, f, "osd", &osd)) {
        ImGui::TextUnformatted(tr("Input Display"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##input_display", tr(osd.enabled ? "On" : "Off"))) {
            if (ImGui::Selectable(tr("Off"), !osd.enabled)) change_mod_feature(m, osd, false);
            if (ImGui::Selectable(tr("On"), osd.enabled != 0)) change_mod_feature(m, osd, true);
            ImGui::EndCombo();
        }
        if (osd.description[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", osd.description);
    }
    if (p->feature_option_get && p->feature_set_option && f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        std::string section;
        for (int i = 0; i < f.option_count; ++i) {
            HolvanLauncherCModOption o{};
            if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
            bound_option(&o);
            // A heading is drawn whenever the group differs from the previous option's, so options
            // must arrive grouped: A, B, A would head A twice. The tracker starts blank, so
            // ungrouped options at the top get no heading, and "Configuration" appears only when
            // ungrouped options follow a named group.
            if (section != o.group) {
                section = o.group;
                ImGui::Spacing();
                ImGui::TextColored(col(th.accent), "%s", o.group[0] ? o.group : tr("Configuration"));
                ImGui::Separator();
            }
            draw_mod_feature_option(m, f, o);
        }
    }
    if (p->feature_resource_count && p->feature_resource_get &&
        (p->feature_resource_set_path || p->feature_resource_import)) {
        const int n = p->feature_resource_count(p->user_data, f.package_id, f.id);
        if (n > 0) {
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
            ImGui::TextColored(col(th.accent), "%s", tr("Files"));
            for (int i = 0; i < n; ++i) {
                HolvanLauncherCModResource r;
                // Managed resources are not the player's to choose, so they are left out along
                // with those the provider offers no way to store.
                if (!read_resource(p, f.package_id, f.id, i, &r) || !std::strcmp(r.kind, "managed") ||
                    !resource_settable(p, r))
                    continue;
                draw_resource_block(m, th, f, r);
            }
        }
    }
    if (f.status[0]) {
        ImGui::Spacing();
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(f.has_diagnostic ? th.warn : th.text_muted), "%s", f.status);
        ImGui::PopTextWrapPos();
    }
    if (p->diagnostic_count && p->diagnostic_get) {
        const int n = p->diagnostic_count(p->user_data, f.package_id, f.id);
        if (n > 0) {
            ImGui::Spacing();
            ImGui::TextColored(col(th.accent), "Validation");
            ImGui::Separator();
            for (int i = 0; i < n; ++i) {
                HolvanLauncherCModDiagnostic d{};
                if (!p->diagnostic_get(p->user_data, f.package_id, f.id, i, &d)) continue;
                d.message[sizeof d.message - 1] = d.resource[sizeof d.resource - 1] = 0;
                d.other_package[sizeof d.other_package - 1] = d.other_feature[sizeof d.other_feature - 1] = 0;
                ImGui::PushID(i);
                ImGui::PushTextWrapPos(0);
                ImGui::TextColored(col(d.severity == 2 ? th.warn : th.text_muted), "%s", d.message);
                ImGui::PopTextWrapPos();
                if (d.resource[0]) ImGui::TextColored(col(th.text_muted), "Resource: %s", d.resource);
                if (d.other_feature[0])
                    ImGui::TextColored(col(th.text_muted), "Also involved: %s%s%s", d.other_package,
                                       d.other_package[0] ? " / " : "", d.other_feature);
                ImGui::PopID();
            }
        }
    }
}

}  // namespace

void draw_mod_features(LauncherModel* m, const LauncherTheme& th) {
    if (!m || m->setup_wizard_open || !has_features(m->mod_provider)) return;
    draw_toolbar(m, th);
    static ModFeatureList list;  // reused storage; rebuilt every frame
    // Built after the toolbar, so a letter typed or a "Disable all" pressed in this frame already
    // shows in the rows below.
    mod_feature_list_build(m, &list);
    const bool searching = m->mod_search[0] != 0;
    if (ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true)) {
        if (list.items.empty()) {
            ImGui::TextColored(col(th.text_muted), "%s",
                               tr(list.listed > 0 ? "No matching features." : "No mod features installed."));
        }
        size_t i = 0;
        while (i < list.items.size()) {
            const char* group = list.items[i].feature.group;
            // Takes the run of rows with the same group. The sort placed them together, so each
            // group gets exactly one header.
            size_t end = i;
            while (end < list.items.size() && !std::strcmp(list.items[end].feature.group, group)) ++end;
            char label[256];
            // ImGui takes the widget ID from the part after "###", so the visible title can be
            // translated without losing the open or closed state. The blank group needs an ID of
            // its own.
            std::snprintf(label, sizeof label, "%s###%s", group[0] ? group : tr("General"),
                          group[0] ? group : "##general");
            // Set again every frame while a search is active, so a group the player has collapsed
            // cannot hide matches.
            if (searching) ImGui::SetNextItemOpen(true);
            if (ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen))
                for (size_t k = i; k < end; ++k) draw_feature_row(m, th, list.items[k]);
            i = end;
        }
    }
    // ImGui requires EndChild after every BeginChild, even when BeginChild returns false, so it
    // stands outside the if.
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true)) draw_feature_detail(m, th, list);
    ImGui::EndChild();
}

// ---- Packages page ----

bool mod_text_matches(const char* query, const HolvanLauncherCModPackage& k) {
    if (!query || !*query) return true;
    return contains_ci(field(k.name) + " " + field(k.id) + " " + field(k.author) + " " + field(k.description), query);
}

namespace {

// The package counterpart of read_feature, with the same clearing, bounding and link clamp. It
// calls package_get without a test; draw_mod_packages checks the callback first.
bool read_package(const HolvanLauncherCModProvider* p, int index, HolvanLauncherCModPackage* out) {
    *out = HolvanLauncherCModPackage{};
    if (!p->package_get(p->user_data, index, out)) return false;
    out->id[sizeof out->id - 1] = out->version[sizeof out->version - 1] = out->name[sizeof out->name - 1] = 0;
    out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = 0;
    out->license[sizeof out->license - 1] = out->source_name[sizeof out->source_name - 1] = 0;
    out->source_url[sizeof out->source_url - 1] = out->notice[sizeof out->notice - 1] = 0;
    out->author_link_count = std::clamp(out->author_link_count, 0, 8);
    for (auto& l : out->author_links) l.label[sizeof l.label - 1] = l.url[sizeof l.url - 1] = 0;
    return true;
}

// Packages covered by a settings group are kept out here as their features are on the features
// page. The list and the detail pane both use this test, so they agree on what may be selected.
bool package_shown(const HolvanLauncherCModProvider* p, const HolvanLauncherCModPackage& k) {
    return launcher_mod_package_listed(p, &k) && !launcher_settings_group(k.id);
}

void draw_package_option(LauncherModel* m, const HolvanLauncherCModPackage& k, const HolvanLauncherCModOption& o) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    // The edited text is collected here while the option record keeps the old value for comparing.
    // Whatever the option type, values travel to the provider as text.
    char value[128];
    std::snprintf(value, sizeof value, "%s", o.value);
    bool changed = false;
    ImGui::PushID(o.id);
    switch (o.type) {
        case 0: {
            // Only the exact text "true" counts as on; "1" or "True" shows an unticked box.
            bool on = !std::strcmp(o.value, "true");
            if (ImGui::Checkbox(o.label, &on)) {
                std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
                changed = true;
            }
            break;
        }
        case 1: {
            char preview[128];
            // The preview starts as the raw value and is replaced by a label only when a choice
            // matches, so a stored value that is no longer among the choices is still visible to
            // the player.
            std::snprintf(preview, sizeof preview, "%s", o.value);
            std::vector<HolvanLauncherCModChoice> choices;
            for (int i = 0; p->choice_get && i < o.choice_count; ++i) {
                HolvanLauncherCModChoice c{};
                if (!p->choice_get(p->user_data, k.id, o.id, i, &c)) continue;
                c.value[sizeof c.value - 1] = c.label[sizeof c.label - 1] = 0;
                if (!std::strcmp(c.value, o.value)) std::snprintf(preview, sizeof preview, "%s", c.label);
                choices.push_back(c);
            }
            ImGui::TextUnformatted(o.label);
            ImGui::SameLine();
            if (ImGui::BeginCombo("##choice", preview)) {
                for (const HolvanLauncherCModChoice& c : choices)
                    if (ImGui::Selectable(c.label, !std::strcmp(c.value, o.value))) {
                        std::snprintf(value, sizeof value, "%s", c.value);
                        changed = true;
                    }
                ImGui::EndCombo();
            }
            break;
        }
        case 2: changed = draw_mod_integer_option(o, value, false); break;
        case 3: changed = draw_mod_text_option(m, k.id, nullptr, o, value); break;
        case 4: changed = draw_mod_binding_option(o, value); break;
        default: break;
    }
    if (o.description[0] && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::PopID();
    // Nothing is sent unless a widget reported a change, so merely drawing the page never writes
    // options.
    if (changed && p->set_option) {
        if (!p->set_option(p->user_data, k.id, o.id, value)) mod_note_error(m);
        refresh_bios(m);
    }
}

void draw_package_detail(LauncherModel* m, const LauncherTheme& th, bool listed_selected) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    HolvanLauncherCModPackage k;
    if (!listed_selected || !read_package(p, m->mod_package_selected, &k) || !package_shown(p, k)) {
        ImGui::TextColored(col(th.text_muted), "%s", "Install or select a package to configure it.");
        return;
    }
    // When features exist, switching and options belong to them, and this pane is left with the
    // description, version choice and removal.
    const bool features = has_features(p);
    ImGui::TextColored(col(th.accent2), "%s", k.name);
    ImGui::SameLine();
    ImGui::TextColored(col(th.text_muted), "%s", k.version);
    draw_linkified_mod_author(k.author, k.author_links, k.author_link_count, th);
    if (k.description[0]) ImGui::TextWrapped("%s", k.description);
    if (k.source_url[0]) {
        ImGui::TextColored(col(th.text_muted), "Source: ");
        ImGui::SameLine(0, 0);
        link(k.source_name[0] ? k.source_name : "Project page", k.source_url, th);
    }
    if (k.license[0]) ImGui::TextColored(col(th.text_muted), "License: %s", k.license);
    ImGui::Spacing();
    // Tracks whether a control was already drawn on this row, so that whichever of the enable box,
    // version list and Remove button comes first does not attach itself to the text above.
    bool same_line = false;
    if (!features) {
        bool on = k.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &on) && p->enable) {
            if (!p->enable(p->user_data, k.id, on ? 1 : 0)) mod_note_error(m);
            refresh_bios(m);
        }
        same_line = true;
    }
    // A version list is offered only when there is a real choice, meaning at least two installed
    // versions.
    if (p->version_count && p->version_get && p->select && p->version_count(p->user_data, k.id) > 1) {
        if (same_line) ImGui::SameLine();
        ImGui::SetNextItemWidth(170);
        if (ImGui::BeginCombo("##mod_version", k.version)) {
            const int n = p->version_count(p->user_data, k.id);
            for (int i = 0; i < n; ++i) {
                HolvanLauncherCModVersion v{};
                if (!p->version_get(p->user_data, k.id, i, &v)) continue;
                v.version[sizeof v.version - 1] = 0;
                ImGui::PushID(i);
                if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user_data, k.id, v.version))
                    mod_note_error(m);
                if (v.selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
        same_line = true;
    }
    if (k.removable) {
        if (same_line) ImGui::SameLine();
        if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
    }
    // Opened and drawn at the same level of the ID stack, as ImGui needs to match the popup's
    // name. It is called every frame and draws only while the popup is open.
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushTextWrapPos(420);
        ImGui::Text("Remove %s %s from this installation?", k.name, k.version);
        ImGui::PopTextWrapPos();
        if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        if (ImGui::Button("Remove", ImVec2(110, 0))) {
            if (p->remove && p->remove(p->user_data, k.id, k.version)) {
                // The list closes up after a removal, so the selection steps to the row before, or
                // stays at 0. If that package may not be shown, draw_mod_packages picks the first
                // listed one on the next frame.
                if (m->mod_package_selected > 0) --m->mod_package_selected;
            } else {
                mod_note_error(m);
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::Separator();
    if (features || !p->option_get) return;
    std::string section;
    for (int i = 0; i < k.option_count; ++i) {
        HolvanLauncherCModOption o{};
        if (!p->option_get(p->user_data, k.id, i, &o)) continue;
        bound_option(&o);
        if (m->mod_search[0]) {
            // Reuses the package search for options by placing the option's label, description and
            // group in a copy of the package. The id and author stay, so a query matching either
            // shows all options, while one matching only the package's name or description hides
            // options that do not match themselves.
            HolvanLauncherCModPackage probe = k;
            std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
            launcher_text_copy(probe.description, (std::string(o.description) + " " + o.group).c_str());
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        if (section != o.group) {
            section = o.group;
            ImGui::Spacing();
            ImGui::TextColored(col(th.accent), "%s", o.group[0] ? o.group : "General");
            ImGui::Separator();
        }
        draw_package_option(m, k, o);
    }
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme& th) {
    if (!m || m->setup_wizard_open) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->package_count || !p->package_get) return;
    if (!is_ps2_host(m) && p->install) {
        const char* ext = p->archive_extension && *p->archive_extension ? p->archive_extension : ".vudede";
        const char* desc = p->archive_description && *p->archive_description ? p->archive_description
                                                                              : "Vessik mod package (.vudede)";
        char label[96];
        std::snprintf(label, sizeof label, "%s %s", tr("Install"), ext);
        if (ImGui::Button(label))
            ui_pick_file(m, tr("Install Mod Package"), {std::string("*") + ext}, desc, [m](const char* path) {
                const HolvanLauncherCModProvider* q = m->mod_provider;
                if (!path || !q || !q->install) return;
                if (!q->install(q->user_data, path)) mod_note_error(m);
                else notice(m, tr("Package installed. Changes apply when you press PLAY."));
            });
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods...", m->mod_search, sizeof m->mod_search);
    if (m->launch_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
        ImGui::TextWrapped("%s", m->launch_message);
        ImGui::PopStyleColor();
    }
    const int count = p->package_count(p->user_data);
    int first_listed = -1;
    bool selected_listed = false;
    if (ImGui::BeginChild("##mod_list", ImVec2(330, 0), true)) {
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCModPackage k;
            if (!read_package(p, i, &k) || !package_shown(p, k)) continue;
            if (first_listed < 0) first_listed = i;
            // As with features, the selection is noted before the search filter, so the detail
            // pane keeps its package while the player types. The same goes for the first listed
            // index, which tells "none installed" from "none matching".
            if (i == m->mod_package_selected) selected_listed = true;
            if (!mod_text_matches(m->mod_search, k)) continue;
            ++shown;
            ImGui::PushID(i);
            char label[200];
            std::snprintf(label, sizeof label, "%s\n%s", k.name, k.version);
            if (ImGui::Selectable(label, i == m->mod_package_selected, 0, ImVec2(0, 40))) m->mod_package_selected = i;
            launcher_debug_note_item(k.name);
            ImGui::PopID();
        }
        if (shown == 0)
            ImGui::TextColored(col(th.text_muted), "%s", first_listed < 0 ? "No mod packages installed." : "No matching packages.");
    }
    ImGui::EndChild();
    // Settled between the two panes, so a stale selection is replaced before the detail pane reads
    // it and no frame shows the wrong package.
    if (!selected_listed && first_listed >= 0) {
        m->mod_package_selected = first_listed;
        selected_listed = true;
    }
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true)) draw_package_detail(m, th, selected_listed);
    ImGui::EndChild();
}

// Shows packages the catalog could not load, which therefore appear in neither list. It draws
// nothing, not even the separator, when there are none or the provider does not report them.
void draw_mod_catalog_diagnostics(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->catalog_diagnostic_count || !p->catalog_diagnostic_get) return;
    const int n = p->catalog_diagnostic_count(p->user_data);
    if (n < 1) return;
    char title[128];
    std::snprintf(title, sizeof title,
                  tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextColored(col(th.text_muted), "%s",
                           tr("These are not installed. Fix the manifest and restart, or run: vudede validate <path>"));
        for (int i = 0; i < n; ++i) {
            HolvanLauncherCModDiagnostic d{};
            if (!p->catalog_diagnostic_get(p->user_data, i, &d)) continue;
            d.message[sizeof d.message - 1] = d.resource[sizeof d.resource - 1] = 0;
            ImGui::PushID(i);
            ImGui::TextColored(col(th.warn), "%s", d.message);
            if (d.resource[0]) ImGui::TextWrapped("%s", d.resource);
            ImGui::PopID();
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

void draw_mods_view(LauncherModel* m, const LauncherTheme& th) {
    if (!m || !m->mod_provider) return;
    draw_mod_presets(m, th);
    draw_mod_catalog_diagnostics(m, th);
    // Without the feature callbacks the packages page is the only one, so the page choice is not
    // drawn.
    if (!has_features(m->mod_provider)) {
        draw_mod_packages(m, th);
        return;
    }
    // A PS2 host gets the features page without the page buttons, whatever page number the model
    // holds.
    if (!is_ps2_host(m)) {
        int page = m->mods_page ? 1 : 0;
        ImGui::RadioButton(tr("Features"), &page, 0);
        launcher_debug_note_item("Features");
        ImGui::SameLine();
        ImGui::RadioButton(tr("Installed packages"), &page, 1);
        launcher_debug_note_item("Installed packages");
        m->mods_page = uint8_t(page);
        if (page == 1) {
            draw_mod_packages(m, th);
            return;
        }
    }
    draw_mod_features(m, th);
}

// ---- Quick mods and presets ----

void draw_quick_mods(LauncherModel* m, const LauncherTheme&) {
    eyebrow_tracked(tr("Quick Mods"));
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!has_features(p)) return;
    std::vector<ModFeatureListItem> items;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item;
        item.index = i;
        // Uses the same visibility tests as the features page, plus the player's own quick flag.
        // An "osd" feature marked quick can still appear here, because the sibling rule is not
        // applied.
        if (!read_feature(p, i, &item.feature) || !item.feature.quick ||
            launcher_settings_group(item.feature.package_id) || !launcher_mod_feature_listed(p, &item.feature))
            continue;
        items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    // The list stays readable but greyed out while mods may not be opened. change_mod_feature
    // repeats the test, so the display is not the only guard.
    const bool allowed = launcher_model_can_open_mods(m) != 0;
    if (!allowed) ImGui::BeginDisabled();
    if (ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false)) {
        for (const ModFeatureListItem& item : items) {
            const HolvanLauncherCModFeature& f = item.feature;
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            bool clicked = ImGui::Checkbox("##enabled", &on);
            // ImGui answers for the last item drawn, so the checkbox's hover state is saved before
            // the name text takes its place.
            bool hovered = ImGui::IsItemHovered();
            ImGui::SameLine();
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(f.name);
            ImGui::PopTextWrapPos();
            hovered = hovered || ImGui::IsItemHovered();
            // A click on the name acts like a click on the box. Here no checkbox has flipped the
            // copy, so the new state is worked out from the feature record.
            if (allowed && ImGui::IsItemClicked()) {
                on = !f.enabled;
                clicked = true;
            }
            launcher_debug_note_item(f.name);
            if (clicked) change_mod_feature(m, f, on);
            // A feature with a diagnostic explains itself. The others show the model's latest
            // message, which is where a refused switch leaves its reason; a blank text gives no
            // tooltip.
            const char* tip = f.has_diagnostic ? f.status : m->launch_message;
            if (hovered && tip[0]) ImGui::SetTooltip("%s", tip);
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (!allowed) ImGui::EndDisabled();
}

void draw_mod_presets(LauncherModel* m, const LauncherTheme& th) {
    const int n = launcher_model_preset_count(m);
    if (n <= 0) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    const char* current = p->preset_current ? p->preset_current(p->user_data, &m->settings) : nullptr;
    std::vector<HolvanLauncherCModPreset> presets;
    // Stays "Custom" when the provider names no current preset or names one that is not in the
    // list, for example after single options have been edited.
    std::string shown = "Custom";
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModPreset r{};
        if (!launcher_model_preset_get(m, i, &r)) continue;
        if (current && !std::strcmp(r.id, current)) shown = r.label;
        // Records are copied before the combo is drawn, because its closed text needs the current
        // preset's label, which is known only after the scan.
        presets.push_back(r);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Preset");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(280);
    if (ImGui::BeginCombo("##mod_preset", shown.c_str())) {
        for (const HolvanLauncherCModPreset& r : presets) {
            ImGui::PushID(r.id);
            if (ImGui::Selectable(r.label, current && !std::strcmp(r.id, current)))
                launcher_model_apply_preset(m, r.id);
            if (r.description[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.description);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::TextColored(col(th.text_muted), "Individual options remain editable.");
    ImGui::Spacing();
}

// ---- Resources ----

void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const HolvanLauncherCModResource& r, ModResourceDone done) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    // Managed resources and those that cannot be stored end here without a dialog, and the done
    // callback is not called.
    if (!p || !std::strcmp(r.kind, "managed") || !resource_settable(p, r)) return;
    // Import takes precedence when both ways exist. The choice is made now and carried into the
    // callback.
    const bool import = resource_importable(p, r);
    // The dialog's callback owns what the pick needs once it returns.
    auto ctx = std::make_shared<HolvanLauncherCModResource>(r);
    // Callers pass ids from records that live only for the current frame, so the callback keeps
    // its own strings.
    const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "";
    // The done callback receives one of three answers: a null path and false when nothing was
    // chosen, a path and true when the provider accepted it, and a path and false when it was
    // refused or handed to an import.
    PickDone on_pick = [m, p, ctx, pkg, feat, import, done](const char* path) {
        if (!path) {
            if (done) done(nullptr, false);
            return;
        }
        if (import) {
            launcher_model_import_mod_resource(m, pkg.c_str(), feat.c_str(), ctx->id, path);
            // An import reports false with its path. prompt_missing_mod_resources takes that as
            // neither accepted nor cancelled, so it opens no further dialog and writes no "not
            // selected" note.
            if (done) done(path, false);
            return;
        }
        if (p->feature_resource_set_path(p->user_data, pkg.c_str(), feat.c_str(), ctx->id, path)) {
            char text[256];
            std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", ctx->label);
            notice(m, text);
            if (done) done(path, true);
        } else {
            mod_note_error(m);
            if (done) done(path, false);
        }
    };
    if (mod_resource_is_directory(r)) ui_pick_folder(m, r.label, std::move(on_pick));
    else ui_pick_file(m, r.label, mod_resource_patterns(r.file_patterns), r.file_description[0] ? r.file_description : nullptr,
                      std::move(on_pick));
}

// Asks for the required files a newly enabled feature lacks, one dialog after another. Each
// accepted pick calls this again from the next index: with resources 1 and 2 missing, the first
// dialog is for 1, and its callback resumes at 2.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int start) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_resource_count || !p->feature_resource_get ||
        (!p->feature_resource_set_path && !p->feature_resource_import))
        return;
    const int n = p->feature_resource_count(p->user_data, package_id, feature_id);
    for (int i = std::max(0, start); i < n; ++i) {
        HolvanLauncherCModResource r;
        if (!read_resource(p, package_id, feature_id, i, &r)) continue;
        // Optional, already chosen and managed resources need no question. A resource with a path
        // is passed over even if it is not ready; its state shows under Files.
        if (!r.required || r.path[0] || !std::strcmp(r.kind, "managed")) continue;
        const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "";
        const std::string label = r.label;
        // The callback outlives this call and its record, so it captures copies of the ids and
        // label along with the index to resume from.
        pick_mod_feature_resource(m, package_id, feature_id, r, [m, pkg, feat, label, i](const char* path, bool ok) {
            if (ok) {
                prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
            } else if (!path) {
                char text[256];
                // Cancelling ends the chain: the feature stays enabled, and the note tells the
                // player where to choose the file later. A refused file gets no note here, because
                // the picker has already shown the provider's error.
                std::snprintf(text, sizeof text, "%s not selected. Select it under Files before PLAY.", label.c_str());
                notice(m, text);
            }
        });
        return;  // one dialog at a time
    }
}
