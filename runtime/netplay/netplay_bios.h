// netplay_bios.h — settling one BIOS for every player of a match.
//
// Every player of a session must boot the same BIOS image: the built-in VesBIOS, or a retail dump
// that every player owns, identified by the CRC-32 of its 512 KiB image. Each player offers what it
// can run; whoever starts the match settles the BIOS from those offers or refuses the start with a
// message that names the problem. The lobby client and the LAN lobby call these; they also write
// and read CRC texts here and name known images. Pure computation on caller-owned records.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One player's offer.
typedef struct NetplayBiosOffer {
    int32_t offered;         // 1 when the player announced an offer; 0 for one that sent none (an older build)
    int32_t can_vesbios;     // the player can run VesBIOS
    int32_t can_scph1001;    // the player has a usable retail dump
    int32_t prefer_vesbios;  // the player prefers VesBIOS
    uint32_t retail_crc;     // CRC-32 of that dump, 0 when none
    int32_t host;            // set by the caller on the session host's offer
} NetplayBiosOffer;

enum { NETPLAY_BIOS_VESBIOS = 0, NETPLAY_BIOS_RETAIL = 1, NETPLAY_BIOS_REFUSED = 2 };

typedef struct NetplayBiosSettlement {
    int32_t kind;    // NETPLAY_BIOS_*
    uint32_t crc;    // the agreed retail CRC for a retail result, else 0
    int32_t first;   // refused: the first player concerned, else -1
    int32_t second;  // refused over two different dumps: the second player, else -1
} NetplayBiosSettlement;

// Settles the match BIOS from `count` offers (null or none: VesBIOS); returns `out`. Every player
// owning the same retail dump gives that dump, unless every one can run VesBIOS, one prefers it and
// no host without that preference owns the dump; offers that do not meet give VesBIOS when every
// offering player can run it, and a refusal otherwise.
NetplayBiosSettlement* netplay_bios_settle(NetplayBiosSettlement* out, const NetplayBiosOffer* offers, int32_t count);

// "vesbios" for VesBIOS, "scph1001" for the retail dump, the empty text for anything else.
const char* netplay_bios_token(int32_t kind);

// Eight lower-case hexadecimal digits, or the empty text for 0; nothing for a null buffer or size 0.
void netplay_bios_format_crc(uint32_t crc, char* buffer, size_t size);
// Exactly eight hexadecimal digits after optional spaces and tabs, followed only by blanks and line
// ends; their value, or 0 for anything else (null included).
uint32_t netplay_bios_parse_crc(const char* text);
// The model name of a known retail image ("SCPH-1001" ...), else "BIOS %08x".
void netplay_bios_describe_crc(uint32_t crc, char* buffer, size_t size);
// The player's sentence for a refused settlement (the empty text for any other result).
void netplay_bios_describe_refusal(const NetplayBiosSettlement* settlement, const NetplayBiosOffer* offers,
                                   int32_t count, char* buffer, size_t size);

}  // extern "C"
