// debug_dump_text.h — the heap text buffer the trace dumps build their one-line replies in, and
// the argument readers they share. Private to runtime/debug/.
//
// A dump sizes its buffer from the entry count it was asked for, appends entries while the text
// stays below its limit and sends the whole text as one reply line; an allocation that fails makes
// the command answer "oom".
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/debug/debug_server_control.h"

class DumpText {
public:
    explicit DumpText(size_t capacity) : buf_(static_cast<char*>(std::malloc(capacity ? capacity : 1))), cap_(capacity) {
        if (buf_) buf_[0] = '\0';
    }
    ~DumpText() { std::free(buf_); }
    DumpText(const DumpText&) = delete;
    DumpText& operator=(const DumpText&) = delete;

    bool ok() const { return buf_ != nullptr; }
    size_t size() const { return len_; }
    // Appends formatted text; false (nothing appended) when it would not fit the buffer.
    __attribute__((format(printf, 2, 3))) bool add(const char* fmt, ...) {
        if (!buf_ || len_ >= cap_) return false;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf_ + len_, cap_ - len_, fmt, ap);
        va_end(ap);
        if (n < 0 || size_t(n) >= cap_ - len_) {
            buf_[len_] = '\0';
            return false;
        }
        len_ += size_t(n);
        return true;
    }
    void send() const {
        if (buf_) debug_server_send_line(buf_);
    }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

// Appends formatted text to a reply that grows as needed (at most 2 KiB per call).
inline void text_vappendf(std::string& s, const char* fmt, va_list ap) {
    char buf[2048];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n > 0) s.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}
__attribute__((format(printf, 2, 3))) inline void text_appendf(std::string& s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    text_vappendf(s, fmt, ap);
    va_end(ap);
}

// A reply text without a fixed buffer, sent whole as one reply.
struct ReplyText {
    std::string s;
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        text_vappendf(s, fmt, ap);
        va_end(ap);
    }
    void send() const { debug_server_send_line(s.c_str()); }
};

// A hexadecimal argument (string reader of N bytes; a bare decimal number arrives as 0x text).
template <size_t N = 32>
inline bool dump_arg_hex(const char* line, const char* key, uint32_t* out) {
    char text[N];
    return json_get_str(line, key, text) && debug_parse_hex_u32(text, out);
}
// A number with base prefixes (decimal, 0x, leading-0 octal), as unsigned 64 bits.
inline bool dump_arg_number(const char* line, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text) || !text[0]) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text) return false;
    *out = v;
    return true;
}
inline int dump_clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Oldest sequence still held by a ring of `capacity` entries that has taken `total`.
inline uint64_t dump_oldest(uint64_t total, uint64_t capacity) { return total >= capacity ? total - capacity : 0; }
inline uint64_t dump_newest(uint64_t total) { return total ? total - 1 : 0; }
