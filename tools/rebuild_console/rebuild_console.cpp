// rebuild_console.cpp — see rebuild_console.h.
#include "tools/rebuild_console/rebuild_console.h"

#include <cstdio>
#include <cstring>

// Everything after the first "--" goes to the command unread, so "--log a.txt -- sh x.sh --view"
// leaves view false and passes "--view" to sh. The reason is written only on failure.
bool rebuild_console_parse(int argc, const char* const* argv, RebuildConsoleArgs* out, std::string* why) {
    *out = RebuildConsoleArgs{};
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--view") {
            out->view = true;
            continue;
        }
        // The next argument is taken as the value whatever it looks like; as the last argument,
        // either option falls through to the unknown option error.
        if ((a == "--title" || a == "--log") && i + 1 < argc) {
            (a == "--title" ? out->title : out->log) = argv[++i];
            continue;
        }
        *why = "unknown option " + a;
        return false;
    }
    for (; i < argc; ++i) out->command.emplace_back(argv[i]);
    if (out->view) return out->command.empty() ? true : (*why = "--view runs no command", false);
    if (out->log.empty()) return *why = "no --log FILE", false;
    if (out->command.empty()) return *why = "no command after --", false;
    return true;
}

void RebuildConsoleLines::keep(const std::string& line) {
    lines_.push_back(line);
    if (lines_.size() > kKeptLines) lines_.pop_front();
}

// An unfinished line waits in partial_ between calls, so reads may split anywhere: "ab", then
// "c\nd", returns "abc" and holds "d". Bytes past the cap are dropped up to the next line feed.
std::vector<std::string> RebuildConsoleLines::add(const char* data, size_t size) {
    std::vector<std::string> done;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') continue;
        if (c == '\n') {
            // The copy must come before the move, which gives the text away.
            keep(partial_);
            done.push_back(std::move(partial_));
            partial_.clear();
        } else if (partial_.size() < kLineCap) {
            partial_ += c;
        }
    }
    return done;
}

std::vector<std::string> RebuildConsoleLines::finish() {
    // Output that ended with a line feed leaves nothing here, so no empty line is added.
    if (partial_.empty()) return {};
    keep(partial_);
    std::vector<std::string> done{std::move(partial_)};
    partial_.clear();
    return done;
}

std::string rebuild_console_status(RebuildConsoleState state, double seconds, int exit_code) {
    // Fractions are cut and minutes never roll into hours: 3725.9 gives "62:05".
    const long s = seconds > 0 ? long(seconds) : 0;
    char t[32], text[128];
    std::snprintf(t, sizeof t, "%ld:%02ld", s / 60, s % 60);
    switch (state) {
    case RebuildConsoleState::running: std::snprintf(text, sizeof text, "Rebuilding... %s", t); break;
    case RebuildConsoleState::succeeded: std::snprintf(text, sizeof text, "Rebuilt in %s", t); break;
    case RebuildConsoleState::failed:
        std::snprintf(text, sizeof text, "The rebuild failed (exit %d) after %s", exit_code, t);
        break;
    case RebuildConsoleState::cancelled: std::snprintf(text, sizeof text, "The rebuild was stopped after %s", t); break;
    }
    return text;
}

// The line must hold no line feed, or the reader would see two messages; add() cuts at each one.
std::string rebuild_console_line_message(const std::string& line) { return "L " + line + "\n"; }

std::string rebuild_console_end_message(RebuildConsoleState state, int exit_code) {
    return "E " + std::to_string(int(state)) + " " + std::to_string(exit_code) + "\n";
}

char rebuild_console_read_message(const std::string& message, std::string* text, RebuildConsoleState* state,
                                  int* exit_code) {
    if (message.rfind("L ", 0) == 0) {
        *text = message.substr(2);
        return 'L';
    }
    int s = -1, code = 0;
    // The range check guards the cast below and relies on cancelled staying the last state. "E 2
    // 1" reads as failed with code 1.
    if (std::sscanf(message.c_str(), "E %d %d", &s, &code) == 2 && s >= 0 && s <= int(RebuildConsoleState::cancelled)) {
        *state = RebuildConsoleState(s);
        *exit_code = code;
        return 'E';
    }
    return 0;
}
