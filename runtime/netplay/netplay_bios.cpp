// netplay_bios.cpp — BIOS settlement for a match (see netplay_bios.h).
#include "runtime/netplay/netplay_bios.h"

#include <cstdio>
#include <cstring>

#include "runtime/netplay/lobby/hvnt_sha256.h"

namespace {

// Only netplay_bios_describe_crc reads this table, to word messages. Settlement compares the
// players' CRCs with each other, so a dump that is not listed here can still be agreed on.
struct KnownImage {
    uint32_t crc;
    const char* label;
};

// The retail images players commonly own, named as the BIOS image table names them.
constexpr KnownImage kKnownImages[] = {
    {0x37157331u, "SCPH-1001"},
    {0xFF3EEB8Cu, "SCPH-5500"},
    {0x8D8CB7E4u, "SCPH-5501"},
    {0xD786F0B9u, "SCPH-5552"},
};

}  // namespace

extern "C" {

// Starts from VesBIOS and moves to retail or refused only on evidence from the offers. One pass
// gathers both the first obstacle to a shared retail image and whether the offering players can
// all run VesBIOS. A null `offers` or a count below 1 keeps the starting answer.
NetplayBiosSettlement* netplay_bios_settle(NetplayBiosSettlement* out, const NetplayBiosOffer* offers, int32_t count) {
    if (!out) return out;
    *out = {NETPLAY_BIOS_VESBIOS, 0, -1, -1};
    if (!offers || count < 1) return out;

    bool all_vesbios = true, any_prefer = false, host_retail = false;
    int reference = -1;
    int obstacle_first = -1, obstacle_second = -1;
    bool obstacle = false;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosOffer& o = offers[i];
        if (!o.offered) {
            if (!obstacle) {
                obstacle = true;
                obstacle_first = i;
            }
            continue;
        }
        all_vesbios = all_vesbios && o.can_vesbios != 0;
        if (o.prefer_vesbios) {
            any_prefer = true;
        } else if (o.host) {
            // Counts only when the host has a retail image and did not ask for VesBIOS; it then
            // outweighs a guest's preference at the end.
            host_retail = host_retail || o.can_scph1001 != 0;
        }
        // The first obstacle is the one reported, but the loop goes on because later offers still
        // feed `all_vesbios`.
        if (obstacle) continue;
        if (!o.can_scph1001 || o.retail_crc == 0) {
            obstacle = true;
            obstacle_first = i;
        } else if (reference < 0) {
            reference = i;
        } else if (o.retail_crc != offers[reference].retail_crc) {
            // Two usable dumps that differ: with CRCs A, A, B the result names players 0 and 2.
            // The other obstacles leave `second` at -1.
            obstacle = true;
            obstacle_first = reference;
            obstacle_second = i;
        }
    }
    if (!obstacle) {
        if (!(all_vesbios && any_prefer && !host_retail)) {
            out->kind = NETPLAY_BIOS_RETAIL;
            // `reference` is valid here: without an obstacle, every offer had a nonzero CRC and
            // the first one set it.
            out->crc = offers[reference].retail_crc;
        }
    } else if (!all_vesbios) {
        out->kind = NETPLAY_BIOS_REFUSED;
        out->first = obstacle_first;
        out->second = obstacle_second;
    }
    return out;
}

const char* netplay_bios_token(int32_t kind) {
    if (kind == NETPLAY_BIOS_VESBIOS) return "vesbios";
    if (kind == NETPLAY_BIOS_RETAIL) return "scph1001";
    return "";
}

// CRC 0 stands for no image and becomes an empty string. The full text needs 9 bytes; a smaller
// buffer truncates it, and netplay_bios_parse_crc then rejects it.
void netplay_bios_format_crc(uint32_t crc, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    if (crc == 0) {
        buffer[0] = '\0';
        return;
    }
    std::snprintf(buffer, size, "%08x", crc);
}

uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const int digit = hvnt_hex_value(text[i]);
        if (digit < 0) return 0;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    // Only trailing blanks may follow the eight digits: "37157331\n" gives 0x37157331, while a
    // ninth digit gives 0.
    for (const char* rest = text + 8; *rest; ++rest) {
        if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') return 0;
    }
    return value;
}

void netplay_bios_describe_crc(uint32_t crc, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    for (const KnownImage& image : kKnownImages) {
        if (image.crc == crc) {
            std::snprintf(buffer, size, "%s", image.label);
            return;
        }
    }
    std::snprintf(buffer, size, "BIOS %08x", crc);
}

// `offers` must be the array that was settled, since the settlement holds indexes into it. Any
// result other than a refusal leaves an empty string.
void netplay_bios_describe_refusal(const NetplayBiosSettlement* settlement, const NetplayBiosOffer* offers,
                                   int32_t count, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!settlement || settlement->kind != NETPLAY_BIOS_REFUSED) return;
    const auto within = [&](int32_t i) { return offers && i >= 0 && i < count; };
    if (within(settlement->first) && within(settlement->second)) {
        char first[32], second[32];
        netplay_bios_describe_crc(offers[settlement->first].retail_crc, first, sizeof first);
        netplay_bios_describe_crc(offers[settlement->second].retail_crc, second, sizeof second);
        std::snprintf(buffer, size,
                      "Players use different BIOS images (%s and %s), and not everyone has VesBIOS. Use the same "
                      "BIOS dump.",
                      first, second);
        return;
    }
    std::snprintf(buffer, size,
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has VesBIOS.");
}

}  // extern "C"
