// hashed_pack_queries.cpp — the Hashed-layout pack's read side and the small pieces its larger
// operations are built from (see hashed_pack.h and hashed_pack_internal.h): the summary record, the
// options, the tracking revision, notes, decoded images handed out by shared reference, the
// candidate test and match order of draw matching, the cloning of tracked sources onto a reloaded
// pack, and the text routines of its readers.
//
// Callers come one at a time (the front, or the installation check on a pack of its own); only the
// pack's worker runs beside them, so the worker lock is held just for what the worker also touches:
// the decode map, its counters and the worker's error.
#include <algorithm>
#include <new>

#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace hashed_pack {
namespace {

// Appends `part` to `text`, with "; " between texts.
void append_joined(std::string& text, const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "; ";
    text += part;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

HashedTexturePackConfig default_config() {
    HashedTexturePackConfig c{};
    c.DumpTextureWidthThreshold = 16;
    c.DumpTextureHeightThreshold = 16;
    c.DumpVRAMWriteWidthThreshold = 128;
    c.DumpVRAMWriteHeightThreshold = 128;
    c.DumpVRAMWriteForceAlphaChannel = true;
    c.ReducePaletteRange = true;
    return c;
}

void note(HashedTexturePack& pack, std::string_view text) {
    ++pack.note_count;
    // Past the limit only the count grows, so a pack with thousands of bad names stays readable.
    if (pack.notes.size() > kNotesLimit) return;
    if (!pack.notes.empty()) pack.notes += "; ";
    pack.notes += text;
}

void consider_candidate(const HashedTexturePack& pack, const HdTextureDrawQuery& q, size_t index, int32_t a,
                        int32_t b, const Rect& area, MatchList& list) {
    if (list.matches.size() >= kMaxMatches) {
        list.overflow = true;
        return;
    }
    const int32_t s = int32_t(texel_scale(q.depth));
    if (!s || index >= pack.entries.size()) return;
    const Entry& e = pack.entries[index];
    if (!palette_matches(q, e.key)) return;
    const int32_t px = q.texture_page_x, py = q.texture_page_y;
    const int32_t left = std::max({(area.x - px) * s, a, int32_t(q.u_min)});
    const int32_t top = std::max({area.y - py, b, int32_t(q.v_min)});
    const int32_t right = std::min({(area.x + area.width - px) * s, a + int32_t(e.key.width), int32_t(q.u_max) + 1});
    const int32_t bottom = std::min({area.y + area.height - py, b + int32_t(e.key.height), int32_t(q.v_max) + 1});
    if (right <= left || bottom <= top) return;
    HashedTextureMatch m{};
    m.key = e.key;
    m.entry = uint64_t(index) + 1;
    m.path = e.file.c_str();
    m.origin_x = a;
    m.origin_y = b;
    m.full_width = e.key.width;
    m.full_height = e.key.height;
    m.covered_x = left;
    m.covered_y = top;
    m.covered_width = uint16_t(right - left);
    m.covered_height = uint16_t(bottom - top);
    list.matches.push_back(m);
}

void sort_matches(std::vector<HashedTextureMatch>& matches) {
    if (matches.size() < 2) return;  // spares the stable sort's scratch buffer on most draws
    // Stable, so that parts the rules cannot tell apart are drawn in the order they were found.
    std::stable_sort(matches.begin(), matches.end(), [](const HashedTextureMatch& l, const HashedTextureMatch& r) {
        if (l.key.texture_page != r.key.texture_page) return l.key.texture_page > r.key.texture_page;
        const uint32_t la = uint32_t(l.full_width) * l.full_height, ra = uint32_t(r.full_width) * r.full_height;
        if (la != ra) return la > ra;
        if (l.entry != r.entry) return l.entry < r.entry;
        if (l.covered_y != r.covered_y) return l.covered_y < r.covered_y;
        return l.covered_x < r.covered_x;
    });
}

std::shared_ptr<Source> clone_source(const std::shared_ptr<Source>& old, HashedTexturePack& to, CloneMemo& memo,
                                     uint64_t& bytes, uint64_t& records) {
    if (auto it = memo.find(old.get()); it != memo.end()) return it->second;
    auto clone = std::make_shared<Source>(*old);
    clone->pack = &to;
    // A reload onto another folder writes the pending dumps again, for the new folder.
    const std::string& old_root = old->pack ? old->pack->root : std::string();
    if (to.root != old_root && !clone->usages.empty()) clone->dump_pending = 1;
    memo.emplace(old.get(), clone);
    to.sources.push_back(clone);
    bytes += uint64_t(clone->pixels.size()) * sizeof(uint16_t);
    records += clone->usages.size();
    return clone;
}

std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string unquote(std::string_view text) {
    const std::string t = trim(text);
    if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
        return t.substr(1, t.size() - 2);
    // A value that merely starts with a quote and ends in a comment keeps its quotes, as pack
    // authors' files have always been read.
    if (const size_t comment = t.find(" #"); comment != std::string::npos) return trim(std::string_view(t).substr(0, comment));
    return t;
}

bool number(std::string_view text, uint64_t& out, int base) {
    if (text.empty() || (base != 16 && base != 10)) return false;
    out = 0;
    for (const char c : text) {
        uint64_t d;
        if (c >= '0' && c <= '9')
            d = uint64_t(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = uint64_t(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = uint64_t(c - 'A' + 10);
        else
            return false;
        if (out > (UINT64_MAX - d) / uint64_t(base)) return false;
        out = out * uint64_t(base) + d;
    }
    return true;
}

}  // namespace hashed_pack

using namespace hashed_pack;

extern "C" {

void hashed_texture_pack_get_info(HashedTexturePack* pack, HashedTexturePackInfo* out) {
    if (!out) return;
    *out = HashedTexturePackInfo{};
    if (!pack) return;
    try {
        std::string& text = pack->info_text;
        text = pack->notes;
        append_joined(text, pack->last_error);
        {
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            out->decoded_images = pack->worker.decoded_count;
            out->decode_evictions = pack->worker.evicted_count;
            out->decoded_bytes = pack->worker.decoded_bytes;
            append_joined(text, pack->worker.error);
        }
    } catch (...) {
        // Out of memory while joining texts: the counters are still worth reporting.
        pack->info_text.clear();
    }
    out->root = pack->root.c_str();
    out->diagnostic = pack->info_text.c_str();
    out->replacement_count = pack->entries.size();
    out->ambiguous_count = pack->ambiguous_count;
    out->note_count = pack->note_count;
    out->dumped_textures = pack->dumps_queued;
    out->snapshot_bytes = pack->snapshot_bytes;
    for (const auto& s : pack->sources) {
        if (!s || s->pack != pack || !s->dump_pending || s->usages.empty()) continue;
        ++out->pending_dump_sources;
        out->pending_palette_records += s->usages.size();
    }
}

void hashed_texture_pack_get_config(const HashedTexturePack* pack, HashedTexturePackConfig* out) {
    if (!out) return;
    *out = pack ? pack->options : HashedTexturePackConfig{};
}

int hashed_texture_pack_linear_filter(const HashedTexturePack* pack) {
    return pack && pack->options.ReplacementScaleLinearFilter ? 1 : 0;
}

uint64_t hashed_texture_pack_revision(const HashedTexturePack* pack) { return pack ? pack->revision : 0; }

int hashed_texture_pack_acquire_decoded(HashedTexturePack* pack, uint64_t entry, HashedTexturePixels* out) {
    if (!out) return -1;
    *out = HashedTexturePixels{};
    if (!pack) return -1;
    try {
        Worker& w = pack->worker;
        std::lock_guard<std::mutex> lock(w.mutex);
        const auto it = w.decodes.find(entry);
        if (it == w.decodes.end()) return 0;
        Decode& d = it->second;
        if (d.state == 3) return -1;
        if (d.state != 2) return 0;
        if (!d.image) return -1;
        // The holder's reference, not the lock, keeps the pixels: the worker may evict meanwhile.
        auto* holder = new std::shared_ptr<Image>(d.image);
        d.last_use = ++w.use_clock;
        out->pixels = d.image->pixels.data();
        out->width = d.image->width;
        out->height = d.image->height;
        out->stride = d.image->width * 4;
        out->holder = holder;
        return 1;
    } catch (...) {
        *out = HashedTexturePixels{};
        return -1;
    }
}

void hashed_texture_pixels_release(HashedTexturePixels* pixels) {
    if (!pixels) return;
    delete static_cast<std::shared_ptr<Image>*>(pixels->holder);
    *pixels = HashedTexturePixels{};
}

}  // extern "C"
