// lan_lobby_lines.h — reading the fields of a LAN lobby datagram, one per line.
#pragma once

#include <string>
#include <string_view>

// The fields after a datagram's tag line. Fields are never escaped, so a line feed always ends one.
class AeLanLines {
public:
    explicit AeLanLines(const char* text) : rest_(text != nullptr ? text : "") {}
    explicit AeLanLines(std::string_view text) : rest_(text) {}
    // The next field, which must end with a line feed.
    bool line(std::string* out) {
        const size_t end = rest_.find('\n');
        if (end == std::string_view::npos) return false;
        out->assign(rest_.substr(0, end));
        rest_.remove_prefix(end + 1);
        return true;
    }
    // The next field, ended by a line feed or by the end of the text; false only at the end.
    bool tail(std::string* out, bool* had_newline = nullptr) {
        if (rest_.empty()) return false;
        const size_t end = rest_.find('\n');
        if (had_newline != nullptr) *had_newline = end != std::string_view::npos;
        out->assign(rest_.substr(0, end));
        rest_.remove_prefix(end != std::string_view::npos ? end + 1 : rest_.size());
        return true;
    }
    std::string_view rest() const { return rest_; }
    bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
};
