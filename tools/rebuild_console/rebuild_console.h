// rebuild_console.h — what the console window of the deferred rebuild keeps of the script it runs.
//
// vessik-rebuild-console (main.cpp) is the window the setup program leaves behind when it quits to
// rebuild the game: it runs the deferred rebuild script, keeps every line the script prints (and
// copies it to its own standard output and to the log beside the script), and shows the last of
// them with the time the rebuild has taken, until the script ends. This module is the part without
// a window: the command line, the lines and the status text. Used by main.cpp and its tests.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// vessik-rebuild-console [--title TEXT] --log FILE -- PROGRAM [ARG ...]
// vessik-rebuild-console --view [--title TEXT] [--log FILE]: the window alone, fed on its standard
// input by the first form (a process of its own, so that a display that goes away ends the window
// and never the rebuild).
struct RebuildConsoleArgs {
    bool view = false;
    std::string title;
    std::string log;
    std::vector<std::string> command;
};
// False, with the reason in `why`, when the command line lacks the log or the command.
bool rebuild_console_parse(int argc, const char* const* argv, RebuildConsoleArgs* out, std::string* why);

// The script's output cut into lines: carriage returns are dropped, a line feed ends a line, a line
// keeps at most kLineCap bytes, and only the last kKeptLines complete lines are kept.
class RebuildConsoleLines {
public:
    static constexpr size_t kLineCap = 4096;
    static constexpr size_t kKeptLines = 400;
    // Adds bytes as the script wrote them; returns the lines they completed.
    std::vector<std::string> add(const char* data, size_t size);
    // The unfinished last line, as a line (at the end of the output).
    std::vector<std::string> finish();
    const std::deque<std::string>& lines() const { return lines_; }

private:
    void keep(const std::string& line);
    std::deque<std::string> lines_;
    std::string partial_;
};

enum class RebuildConsoleState { running, succeeded, failed, cancelled };

// What the console tells its window, one message a line: a line of the script's output ("L" and
// the text) or the end of the script ("E", the state's number and the exit code).
std::string rebuild_console_line_message(const std::string& line);
std::string rebuild_console_end_message(RebuildConsoleState state, int exit_code);
// Reads one message back: 'L' with the text, 'E' with the state and the code, 0 for anything else.
char rebuild_console_read_message(const std::string& message, std::string* text, RebuildConsoleState* state,
                                  int* exit_code);
// The status line (the window's font has no typographic ellipsis): "Rebuilding... 1:05", "Rebuilt in 1:05", "The rebuild failed (exit 1) after 1:05",
// "The rebuild was stopped after 1:05".
std::string rebuild_console_status(RebuildConsoleState state, double seconds, int exit_code);
