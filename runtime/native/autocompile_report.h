// autocompile_report.h — what makes a broken automatic compiler visible: one "degraded" reason for
// the session (the first one recorded stays), the checks of a configured compile command (its
// interpreter, the paths it passes, the toolchain's code-generator hash), one warning when runs keep
// failing, and two JSON documents: the status object of the debug server's autocompile_status and
// the failure report that the last-run report embeds.
//
// None of these turns the compiler off: a command that cannot work still runs and fails on its own,
// and the game goes on in the interpreter.
//
// Callers: the automatic compiler (the command checks when configured, the broken-run report after
// each failed run), the overlay start-up worker (the toolchain check), the crash trace and the debug
// server (the reason and the documents, from any thread).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Records the reason (at most 599 characters) only while none is recorded.
void autocompile_set_degraded(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The recorded reason, or null when there is none.
const char* autocompile_degraded_reason(void);

// 1 when the toolchain whose include folder is `include_folder` was made for the code generator of
// `host_hash` (or names none, or cannot tell); 0, with the reason recorded, when it names another.
int autocompile_check_toolchain_hash(const char* include_folder, uint32_t host_hash);
// The configured command's first argument, looked up as the child would be started; a line on
// standard output names what was found, or the reason is recorded.
void autocompile_report_interpreter(void);
// The values of --recompiler and --runtime-include (relative ones from the working folder) must exist.
void autocompile_check_path_args(void);
// From the third consecutive failed run, once per session: the reason and a warning with the
// compiler's last output on standard output.
void autocompile_report_broken_once(void);

// The status object (compact, keys in a fixed order); the formatted length, as snprintf counts it.
int autocompile_status_json(char* buffer, size_t size);
// The failure report; its length, 0 for a null buffer or one under 3 bytes, and 2 with "{}" when
// the whole object does not fit.
int autocompile_report_json(char* buffer, size_t size);

// `text` of `length` bytes as the inside of a JSON string, cut once the output reaches `size` - 8;
// always terminated. The written length.
size_t json_escape_into(const char* text, size_t length, char* out, size_t size);

// Forgets the reason and the broken-run report (tests).
void autocompile_report_test_reset(void);

}  // extern "C"
