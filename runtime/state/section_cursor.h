// section_cursor.h — the little-endian cursor every machine-state section is written and read with.
//
// A section is a run of fields with no padding, each integer stored least significant byte first
// whatever the host's byte order. One cursor type serves three uses, so a section's size, writer and
// reader can share one field walk and never disagree:
//   - counting: `SectionCursor::counter()` moves over no buffer; `offset()` is then the size;
//   - writing: over a buffer of `capacity` bytes;
//   - reading: over `length` bytes of input, which it never writes.
// A field that does not fit fails the cursor for good: later fields do nothing (a failed read gives
// 0), and `ok()` stays false, so a walk checks once at its end. The offset counts every field asked
// for, fitted or not, which is how a counter sizes a section.
//
// `field(v)` moves one integer (any width up to 64 bits, signed, unsigned, bool or enum) in the
// cursor's direction: stored from `v` when writing or counting, loaded into `v` when reading. The
// `put_*` and `get_*` calls are the one-way forms; `put_u32s` and `get_u32s` move word arrays. Used
// by the machine-state image and by every device's section (GPU, DMA, SPU, CD-ROM, SIO, MDEC,
// instruction cache, and the render pass's checkpoint); any thread, no state of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vessik_assert.h"
#include "vessik_byte_order.h"

class SectionCursor {
public:
    static SectionCursor counter() { return SectionCursor(nullptr, nullptr, 0); }
    static SectionCursor writer(uint8_t* out, uint32_t capacity) { return SectionCursor(out, nullptr, out ? capacity : 0); }
    static SectionCursor reader(const uint8_t* in, uint32_t length) { return SectionCursor(nullptr, in, in ? length : 0); }

    bool ok() const { return ok_; }
    bool reading() const { return in_ != nullptr; }
    // Bytes walked so far (asked for, whether they fitted or not).
    uint32_t offset() const { return pos_; }
    // Bytes left before the end of the buffer (0 when counting).
    uint32_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    // What a writer over a section of `length` bytes answers once its walk is done: `length` when
    // every field fitted and the walk filled the section exactly, else 0. The walk and the section's
    // stored length are one layout, so a walk of any other length is a fault in the code.
    uint32_t written(uint32_t length) const {
        VESSIK_ASSERT(pos_ == length, "a section's field walk is as long as its stored layout");
        return ok_ && pos_ == length ? length : 0;
    }

    // ---- Both directions ----------------------------------------------------------------------
    template <typename T> void field(T& v) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a section field is an integer");
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t b = v ? 1 : 0;
            if (reading()) {
                b = get_u8();
                v = b != 0;
            } else {
                put_u8(b);
            }
        } else {
            using U = std::make_unsigned_t<typename Stored<T, std::is_enum_v<T>>::type>;
            if (reading()) {
                v = T(get_le<U>());
            } else {
                put_le<U>(U(v));
            }
        }
    }
    // `n` raw bytes: copied out of `p` when writing, into `p` when reading.
    void bytes(void* p, uint32_t n) {
        if (reading())
            get_bytes(p, n);
        else
            put_bytes(p, n);
    }
    // Steps over `n` bytes: zeros when writing, ignored input when reading.
    void skip(uint32_t n) {
        uint8_t* at = take(n);
        if (at && out_) std::memset(at, 0, n);
    }

    // ---- Writing ------------------------------------------------------------------------------
    void put_u8(uint8_t v) { put_le<uint8_t>(v); }
    void put_u16(uint16_t v) { put_le<uint16_t>(v); }
    void put_u32(uint32_t v) { put_le<uint32_t>(v); }
    void put_u64(uint64_t v) { put_le<uint64_t>(v); }
    void put_i32(int32_t v) { put_le<uint32_t>(uint32_t(v)); }
    void put_bytes(const void* p, uint32_t n) {
        uint8_t* at = take(n);
        if (at && out_ && n) std::memcpy(at, p, n);
    }
    void put_zeros(uint32_t n) { skip(n); }
    // `n` words, each stored as put_u32 would (one copy on a little-endian host).
    void put_u32s(const uint32_t* words, uint32_t n) {
        uint8_t* at = take(word_bytes(n));
        if (at && out_) vessik_put_le32s(at, words, n);
    }

    // ---- Reading ------------------------------------------------------------------------------
    uint8_t get_u8() { return get_le<uint8_t>(); }
    uint16_t get_u16() { return get_le<uint16_t>(); }
    uint32_t get_u32() { return get_le<uint32_t>(); }
    uint64_t get_u64() { return get_le<uint64_t>(); }
    int32_t get_i32() { return int32_t(get_le<uint32_t>()); }
    // `n` words as get_u32 would read them; false (and `words` left alone) when they are not there.
    bool get_u32s(uint32_t* words, uint32_t n) {
        const uint8_t* at = take(word_bytes(n));
        if (!at || !in_) return false;
        vessik_le32s(words, at, n);
        return true;
    }
    // False (and `p` left alone) when the bytes are not there.
    bool get_bytes(void* p, uint32_t n) {
        const uint8_t* at = take(n);
        if (!at || !in_) return false;
        if (n) std::memcpy(p, at, n);
        return true;
    }

private:
    // The integer type an enum is stored as.
    template <typename T, bool Enum> struct Stored {
        using type = T;
    };
    template <typename T> struct Stored<T, true> {
        using type = std::underlying_type_t<T>;
    };

    SectionCursor(uint8_t* out, const uint8_t* in, uint32_t size) : out_(out), in_(in), size_(size) {}

    // The position of the next `n` bytes, or null when they do not fit (the cursor then fails). A
    // counter has no buffer: it only moves, and answers null.
    uint8_t* take(uint32_t n) {
        const uint32_t at = pos_;
        pos_ = n > UINT32_MAX - pos_ ? UINT32_MAX : pos_ + n;
        if (!ok_) return nullptr;
        if (!out_ && !in_) return nullptr;
        if (at > size_ || size_ - at < n) {
            ok_ = false;
            return nullptr;
        }
        return out_ ? out_ + at : const_cast<uint8_t*>(in_ + at);
    }

    // The bytes of `n` words; more than any buffer holds saturates, and so fails the cursor.
    static uint32_t word_bytes(uint32_t n) { return n > UINT32_MAX / 4 ? UINT32_MAX : 4 * n; }

    template <typename U> void put_le(U v) {
        uint8_t b[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
        put_bytes(b, sizeof(U));
    }
    template <typename U> U get_le() {
        uint8_t b[sizeof(U)] = {};
        if (!get_bytes(b, sizeof(U))) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(U); ++i) v |= uint64_t(b[i]) << (8 * i);
        return U(v);
    }

    uint8_t* out_;
    const uint8_t* in_;
    uint32_t size_;
    uint32_t pos_ = 0;
    bool ok_ = true;
};
