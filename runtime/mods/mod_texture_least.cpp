// mod_texture_least.cpp — LEAST FORM of mod texture banks (see mod_texture.h), until the mod runtime
// is written: no packet has a bank or mod-supplied positions. Bank pixels are held here as the
// registered provider stores them (the mod runtime will load them from its packages).
#include "runtime/mods/mod_texture.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

struct Bank {
    std::vector<uint16_t> words;
    int32_t width = 0, height = 0;
};
std::vector<Bank> s_banks;  // by id, grown on store
ModTextureBankProvider s_provider = nullptr;
void* s_provider_user = nullptr;
int s_asking = 0;  // a provider call is under way
int s_batching = 0;

Bank* bank_of(uint32_t id) {
    const uint32_t i = id & 0xFFFF;
    return i < s_banks.size() && !s_banks[i].words.empty() ? &s_banks[i] : nullptr;
}

}  // namespace

extern "C" {

uint16_t mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return 0; }
int mod_texture_packet_precision(uint32_t, float*, float*) { return 0; }

const uint16_t* mod_texture_bank_pixels(uint32_t id, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if ((id & 0xFFFF) == 0 || !width || !height) return nullptr;
    Bank* b = bank_of(id);
    if (!b && s_provider && !s_asking) {
        s_asking = 1;
        s_provider(id & 0xFFFF, s_provider_user);
        s_asking = 0;
        b = bank_of(id);
    }
    if (!b) return nullptr;
    *width = b->width;
    *height = b->height;
    return b->words.data();
}

void mod_texture_set_bank_provider(ModTextureBankProvider provider, void* user) {
    s_provider = provider;
    s_provider_user = user;
}

int mod_texture_bank_store(uint32_t id, const uint16_t* pixels, int32_t width, int32_t height) {
    const uint32_t i = id & 0xFFFF;
    if (i == 0) return 0;
    try {
        if (i >= s_banks.size()) s_banks.resize(size_t{i} + 1);
        Bank& b = s_banks[i];
        if (!pixels || width <= 0 || height <= 0) {
            b = Bank{};
            return 1;
        }
        b.words.assign(pixels, pixels + size_t(width) * size_t(height));
        b.width = width;
        b.height = height;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void mod_texture_bank_reset(void) { s_banks.clear(); }

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode) {
    if (!s_batching) return 0;
    return bank_selected && !mask_check && (semi_mode == 0 || semi_mode == 1 || semi_mode == 3) ? 1 : 0;
}

void psx_mod_set_texture_bank_batching(int on) { s_batching = on != 0; }

}  // extern "C"
