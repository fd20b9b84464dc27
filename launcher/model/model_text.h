// model_text.h — bounded text copies for the launcher's fixed text arrays (private to the model).
//
// Every text the model stores is cut to its array minus one byte and NUL-terminated, and every
// text it reads from a host record is read within that record's array, so an unterminated host
// text can neither overrun nor leave a field unterminated.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most cap - 1 bytes of `src` (null reads as empty) and terminates; the copied length.
inline size_t launcher_text_copy(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return 0;
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n]) ++n;
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
    return n;
}
template <size_t N>
inline size_t launcher_text_copy(char (&dst)[N], const char* src) {
    return launcher_text_copy(dst, N, src);
}
// Length of a text held in an array of `cap` bytes that may lack its terminator.
inline size_t launcher_text_len(const char* src, size_t cap) {
    size_t n = 0;
    while (src && n < cap && src[n]) ++n;
    return n;
}
inline bool launcher_text_empty(const char* s) { return !s || !*s; }
// Equality ignoring ASCII letter case; null reads as empty.
inline bool launcher_text_equal_ci(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}
