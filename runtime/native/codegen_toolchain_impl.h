// codegen_toolchain_impl.h — what the two halves of the toolchain module share: its state and
// the bounded path, file and process routines. Not for use outside codegen_toolchain*.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

extern char g_project_root[1400];
extern char g_toolchain_bin[1400];
extern char g_cli_toolchain_bin[1400];
extern char g_cmake[512];
extern char g_python[512];
extern char g_tc_repair_note[320];
extern unsigned g_tc_aside_error;
extern const char* g_tc_check_step;
extern const char* const kTcStepCmake;

// Copies when it fits (false otherwise, `out` untouched).
bool tc_copy(char* out, size_t cap, const char* text);
// base + "/" + leaf, only when the result fits `cap`; never truncated.
bool join_path(char* out, size_t cap, const char* base, const char* leaf);
bool dirname_copy(char* out, size_t cap, const char* path);
bool tc_is_file(const char* path);
bool tc_is_dir(const char* path);
bool tc_exists_any(const char* path);  // anything, a dangling link included
bool mkdir_p(const char* path);
// The first line without its trailing tabs, line ends and blanks; true when that is not empty.
bool read_line_file(const char* path, char* buf, size_t size);
// Writes one line through a temporary file moved into place; an empty text removes the file.
void write_line_file(const char* path, const char* text);
// Deletes a folder tree; a link is removed itself, never followed.
void rmtree_path(const char* path);
void remove_link_or_file(const char* path);
bool path_is_under_dir(const char* path, const char* folder);
bool host_paths_same_file(const char* a, const char* b);
bool tc_equal_nocase(const char* a, const char* b);  // ASCII letters without case
bool tc_readonly();
void tc_readonly_note(const char* action, const char* path);
// Runs the argument vector and waits without a time limit: the exit status, -1 when it did not
// start. `quiet` sends its output to the null device; `path_front` goes first on its PATH.
int tc_run(const std::vector<std::string>& argv, bool quiet, const char* path_front);
// The first line of the program's standard output.
bool capture_cmd_first_line(const std::vector<std::string>& argv, char* out, size_t cap);
std::string tc_read_head(const char* path, size_t limit);
// After the first `key`, the text between the next two double quotes (at most cap - 1 bytes).
// The double-quoted value after `key`; without a closing quote it runs to the end of `text`, unless
// `need_close` asks for one.
bool tc_find_quoted_value(const std::string& text, const char* key, char* out, size_t cap, bool need_close = false);
bool tc_min_version_test_on();
bool tc_pack_meets_min(const char* pack_root);
void tc_reject(const char* bin, const char* step);
void tc_rejected_clear();
void tc_set_repair_note(const char* step);
void tc_forget_selection();
bool tc_copy_tree(const char* from, const char* to);
