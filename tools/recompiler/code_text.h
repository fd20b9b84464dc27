// code_text.h — the text helpers both recompilers write generated C++ with (emit.cpp for the BIOS,
// game_emit.cpp for captured game code).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace rc_text {

// printf into a string sized to the text: a line cut short could end inside its trailing comment
// and silently swallow the next line of generated code.
inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
    va_list ap, again;
    va_start(ap, f);
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, f, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, f, again);
    va_end(again);
    return out;
}

inline std::string hex(uint32_t v) { return fmt("0x%08Xu", v); }
// A guest address as messages name it ("0x80010000").
inline std::string addr(uint32_t v) { return fmt("0x%08X", v); }

// A guest register in the context's array: r0 is read from its slot, which always holds 0.
inline std::string R(unsigned n) { return fmt("r[%u]", n); }

}  // namespace rc_text
