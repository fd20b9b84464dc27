// hvnt_ice_text.cpp — candidate-line rules and the agent's hand-over queues (see hvnt_ice_text.h).
#include "libs/netplay/hvnt_ice_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_candidate_line(const char* begin, const char* end) {
    while (begin < end && is_blank(*begin)) ++begin;
    const size_t n = size_t(end - begin);
    return (n >= 12 && std::memcmp(begin, "a=candidate:", 12) == 0) ||
           (n >= 10 && std::memcmp(begin, "candidate:", 10) == 0);
}

bool line_has(const char* begin, const char* end, const char* needle) {
    const size_t k = std::strlen(needle);
    for (const char* p = begin; p + k <= end; ++p)
        if (std::memcmp(p, needle, k) == 0) return true;
    return false;
}

// Parses a dotted quad whose parts are at most 255 into its four parts.
bool dotted_quad(const char* text, unsigned part[4]) {
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return false;
        unsigned v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + unsigned(*p - '0');
            if (++digits > 3 || v > 255) return false;
            ++p;
        }
        part[i] = v;
        if (i < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    return *p == '\0';
}

}  // namespace

extern "C" {

int hvnt_ice_strip_non_relay(const char* description, char* out, size_t capacity) {
    if (!description || !out || !capacity) return -1;
    size_t used = 0;
    const char* p = description;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        const char* end = nl ? nl : p + std::strlen(p);
        const char* next = nl ? nl + 1 : end;
        if (end > p && end[-1] == '\r') --end;
        if (!is_candidate_line(p, end) || line_has(p, end, " typ relay")) {
            const size_t n = size_t(end - p);
            if (used + n + 1 >= capacity) return -1;
            std::memcpy(out + used, p, n);
            used += n;
            out[used++] = '\n';
        }
        p = next;
    }
    out[used] = '\0';
    return 0;
}

int hvnt_ice_candidate_address_class(const char* line) {
    if (!line) return HVNT_ICE_ADDR_OTHER;
    const char* p = line;
    if (std::strncmp(p, "a=", 2) == 0) p += 2;
    if (std::strncmp(p, "candidate:", 10) == 0) p += 10;
    char token[128] = {};
    for (int index = 0; index < 5; ++index) {
        while (is_blank(*p)) ++p;
        if (!*p) return HVNT_ICE_ADDR_OTHER;
        const char* start = p;
        while (*p && !is_blank(*p)) ++p;
        if (index == 4) {
            size_t n = size_t(p - start);
            if (n > sizeof token - 1) n = sizeof token - 1;
            std::memcpy(token, start, n);
        }
    }
    unsigned q[4];
    if (!dotted_quad(token, q)) return HVNT_ICE_ADDR_OTHER;
    const bool priv = q[0] == 10 || q[0] == 127 || (q[0] == 169 && q[1] == 254) ||
                      (q[0] == 172 && q[1] >= 16 && q[1] <= 31) || (q[0] == 192 && q[1] == 168);
    return priv ? HVNT_ICE_ADDR_PRIVATE : HVNT_ICE_ADDR_PUBLIC;
}

const char* hvnt_ice_candidate_type(const char* line) {
    if (!line) return nullptr;
    static const char* const kTypes[] = {"relay", "srflx", "prflx", "host"};
    for (const char* type : kTypes) {
        char needle[16];
        std::snprintf(needle, sizeof needle, " typ %s", type);
        if (std::strstr(line, needle)) return type;
    }
    return nullptr;
}

const char* hvnt_ice_path_type(const char* local_line, const char* remote_line) {
    const char* local = hvnt_ice_candidate_type(local_line);
    const char* remote = hvnt_ice_candidate_type(remote_line);
    if ((local && !std::strcmp(local, "relay")) || (remote && !std::strcmp(remote, "relay")))
        return "relay";
    if (remote) return remote;
    if (local) return local;
    return "unknown";
}

int hvnt_ice_rxq_push(HvntIceRxQueue* q, const void* data, size_t length, uint64_t arrival) {
    if (!q || !data || length == 0 || length > HVNT_ICE_RX_BYTES) return -1;
    if (q->count == HVNT_ICE_RX_SLOTS) {
        q->head = (q->head + 1) % HVNT_ICE_RX_SLOTS;
        --q->count;
        ++q->drops;
    }
    auto& s = q->slot[q->tail];
    std::memcpy(s.bytes, data, length);
    s.length = length;
    s.arrival = arrival;
    q->tail = (q->tail + 1) % HVNT_ICE_RX_SLOTS;
    ++q->count;
    return 0;
}

int hvnt_ice_rxq_pop(HvntIceRxQueue* q, void* buffer, size_t capacity, size_t* length,
                     uint64_t* arrival) {
    if (!q || !q->count || !buffer || !capacity || !length) return -1;
    const auto& s = q->slot[q->head];
    const size_t n = s.length < capacity ? size_t(s.length) : capacity;
    std::memcpy(buffer, s.bytes, n);
    *length = n;
    if (arrival) *arrival = s.arrival;
    q->head = (q->head + 1) % HVNT_ICE_RX_SLOTS;
    --q->count;
    return 0;
}

void hvnt_ice_rxq_clear(HvntIceRxQueue* q) { q->head = q->tail = q->count = 0; }

void hvnt_ice_candq_push(HvntIceCandQueue* q, const char* line) {
    if (!q || !line || !*line) return;
    if (q->count == HVNT_ICE_CAND_SLOTS) {
        q->head = (q->head + 1) % HVNT_ICE_CAND_SLOTS;
        --q->count;
    }
    std::snprintf(q->slot[q->tail], HVNT_ICE_CAND_TEXT, "%s", line);
    q->tail = (q->tail + 1) % HVNT_ICE_CAND_SLOTS;
    ++q->count;
}

int hvnt_ice_candq_take_all(HvntIceCandQueue* q, char (*out)[HVNT_ICE_CAND_TEXT]) {
    int n = 0;
    while (q->count) {
        std::memcpy(out[n++], q->slot[q->head], HVNT_ICE_CAND_TEXT);
        q->head = (q->head + 1) % HVNT_ICE_CAND_SLOTS;
        --q->count;
    }
    return n;
}

void hvnt_ice_candq_clear(HvntIceCandQueue* q) { q->head = q->tail = q->count = 0; }

int hvnt_ice_ping_format(char* out, size_t capacity, const char* tag, char kind, uint64_t sent,
                         unsigned hold) {
    if (!out || !tag) return -1;
    const int n = std::snprintf(out, capacity, "%s%c%llu %u", tag, kind,
                                static_cast<unsigned long long>(sent), hold);
    return n > 0 && size_t(n) < capacity ? n : -1;
}

int hvnt_ice_ping_parse(const void* data, size_t length, const char* tag, char* kind,
                        uint64_t* sent, uint64_t* hold) {
    if (!data || !tag) return 0;
    const size_t tag_len = std::strlen(tag);
    char text[64];
    if (length <= tag_len || length >= sizeof text || std::memcmp(data, tag, tag_len) != 0)
        return 0;
    std::memcpy(text, data, length);
    text[length] = '\0';
    const char* times = text + tag_len + 1;
    char* end = nullptr;
    if (*times < '0' || *times > '9') return 0;
    const uint64_t s = std::strtoull(times, &end, 10);
    if (*end != ' ' || end[1] < '0' || end[1] > '9') return 0;
    const uint64_t h = std::strtoull(end + 1, &end, 10);
    if (*end != '\0') return 0;
    if (kind) *kind = text[tag_len];
    if (sent) *sent = s;
    if (hold) *hold = h;
    return 1;
}

int hvnt_ice_ping_sample(uint64_t arrival, uint64_t sent, uint64_t hold) {
    if (arrival < sent || arrival - sent > 59999) return -1;
    const uint64_t elapsed = arrival - sent;
    return int(elapsed > hold ? elapsed - hold : 0);
}

}  // extern "C"
