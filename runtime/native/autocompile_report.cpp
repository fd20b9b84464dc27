// autocompile_report.cpp — the compiler's diagnostics, status and reports (see autocompile_report.h).
//
// The values come from the automatic compiler through `autocompile_visit`, which holds its output
// lock while a document is written; the failure report only tries the lock, because the crash
// trace may ask while the thread holding it is the one that crashed.
#include "runtime/native/autocompile_report.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "runtime/native/autocompile.h"
#include "runtime/platform/process.h"

namespace {

constexpr size_t kReasonMax = 599;
constexpr int kBrokenAfter = 3;
constexpr size_t kBrokenTail = 8191;
constexpr size_t kStatusTail = 900;
constexpr size_t kReportTail = 2000;
constexpr size_t kClassField = 1456;
constexpr int kClassesMax = 8;
constexpr int kTextMax = 239;

std::mutex s_degraded_lock;
char s_degraded[kReasonMax + 1];
std::atomic<bool> s_degraded_set{false};  // the text is complete and never changes again
std::atomic<bool> s_reported_broken{false};

const char* state_name(int state, const char* other) {
    switch (state) {
        case 0: return "idle";
        case 1: return "running";
        case 2: return "done";
        default: return other;
    }
}

// The last `n` bytes of the view's tail.
void tail_of(const AutocompileView& v, size_t n, const char** data, size_t* len) {
    *len = v.tail_len < n ? v.tail_len : n;
    *data = v.tail + (v.tail_len - *len);
}

// Appends to a bounded buffer; once a piece does not fit, nothing more is written.
struct Writer {
    char* buf;
    size_t size;
    size_t pos = 0;
    bool full = false;

    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (full) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + pos, size - pos, fmt, ap);
        va_end(ap);
        if (n < 0 || pos + size_t(n) >= size) {
            full = true;
            return;
        }
        pos += size_t(n);
    }
};

std::string escaped(const char* text, size_t length, size_t size) {
    std::string out(size, '\0');
    out.resize(json_escape_into(text, length, out.data(), size));
    return out;
}

std::string escaped(const char* text, size_t size) { return escaped(text, text ? std::strlen(text) : 0, size); }

// A document's buffer and its length.
struct JsonOut {
    char* buf;
    size_t size;
    int length;
};

void write_status(const AutocompileView& v, void* user) {
    auto* out = static_cast<JsonOut*>(user);
    const char* reason = autocompile_degraded_reason();
    const char* tail;
    size_t tail_len;
    tail_of(v, kStatusTail, &tail, &tail_len);
    out->length = std::snprintf(
        out->buf, out->size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        reason ? 1 : 0, escaped(reason, 720).c_str(), v.configured, state_name(v.state, "idle"), v.runs, v.failures,
        v.rescans, v.last_exit, v.consecutive, (unsigned long long)v.retry_ms, v.ok, v.failed, v.skipped,
        unsigned(v.units_failed), v.result_seen, v.ready, v.ready_high, v.preparing, v.prepare_count,
        v.prepare_fails, v.prepare_retries, v.prepare_giveups, (unsigned long long)v.prepare_us_total,
        (unsigned long long)v.prepare_us_max, (unsigned long long)v.prepare_us_last,
        escaped(tail, tail_len, 2048).c_str());
}

void write_report(const AutocompileView& v, void* user) {
    auto* out = static_cast<JsonOut*>(user);
    uint64_t with_result = v.runs_with_result, compiled = v.units_ok, failed = v.units_failed,
             skipped = v.units_skipped;
    if (v.state != 0 && v.result_seen) {  // the current run counted as if it had ended
        ++with_result;
        compiled += v.ok;
        failed += v.failed;
        skipped += v.skipped;
    }
    Writer w{out->buf, out->size};
    w.put("{\"configured\":%d,\"consistent\":%d,\"state\":\"%s\",\"runs\":%u,\"runs_failed\":%u,"
          "\"runs_with_result\":%u,\"units_attempted\":%u,\"units_compiled\":%u,\"units_failed\":%u,"
          "\"units_skipped\":%u,\"fail_lines\":%u,\"runs_stopped_at_quit\":%u,\"failure_classes_max\":%d,"
          "\"failure_text_max\":%d,\"fail_lines_in_unnamed_classes\":%u,\"failure_classes\":[",
          v.configured, v.locked || !v.lock_exists ? 1 : 0, state_name(v.state, "?"), v.runs, v.failures,
          unsigned(with_result), unsigned(compiled + failed), unsigned(compiled), unsigned(failed), unsigned(skipped),
          unsigned(v.failure_lines), v.stopped_at_quit, kClassesMax, kTextMax, v.unclassed);
    for (int i = 0; i < v.class_count && i < kClassesMax; ++i) {
        const AutocompileClassView& c = v.classes[i];
        w.put("%s{\"class\":\"%s\",\"count\":%u,\"first\":\"%s\",\"first_error\":\"%s\"}", i ? "," : "",
              escaped(c.name, kClassField).c_str(), c.count, escaped(c.first_line, kClassField).c_str(),
              escaped(c.first_error, kClassField).c_str());
    }
    const char* tail;
    size_t tail_len;
    tail_of(v, kReportTail, &tail, &tail_len);
    // Room for every byte as a six-character escape, so the tail is never cut.
    w.put("],\"output_tail_max\":%d,\"output_tail\":\"%s\"}", int(kReportTail),
          escaped(tail, tail_len, kReportTail * 6 + 8).c_str());
    if (w.full) {
        std::memcpy(out->buf, "{}", 3);
        out->length = 2;
        return;
    }
    out->length = int(w.pos);
}

void report_broken(const AutocompileView& v, void*) {
    if (s_reported_broken.load() || v.consecutive < uint32_t(kBrokenAfter)) return;
    s_reported_broken.store(true);
    autocompile_set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, "
        "so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every "
        "path in it must resolve from the process working directory.",
        v.consecutive, v.last_exit);
    std::string text;
    if (v.lock_exists && v.locked && v.tail_len) {
        const char* tail;
        size_t len;
        tail_of(v, kBrokenTail, &tail, &len);
        text.assign(tail, len);
    }
    const char* line_feed = !text.empty() && text.back() != '\n' ? "\n" : "";
    if (text.empty()) text = "    (no output captured)\n";
    std::printf("vessik: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n",
                v.consecutive, v.last_exit);
    // The child's output may hold any byte, a NUL among them.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputs(line_feed, stdout);
    std::fflush(stdout);
}

void check_interpreter(const AutocompileView& v, void*) {
    if (v.argc < 1 || !v.argv[0][0]) return;
    const char* token = v.argv[0];
    const std::string found = platform_process_find_program(token, v.working_folder ? v.working_folder : "");
    if (found.empty()) {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
                                 "will fail and overlay execution will stay in the interpreter.",
                                 token);
        std::printf("vessik: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will "
                    "fail.\n",
                    token);
        std::fflush(stdout);
        return;
    }
    std::printf("vessik: overlay autocompile interpreter: %s\n", found.c_str());
}

// The value of `option` in the command: the next argument, or what follows "option=".
bool option_value(const AutocompileView& v, const char* option, std::string* value) {
    const size_t n = std::strlen(option);
    for (int i = 0; i < v.argc; ++i) {
        const char* arg = v.argv[i];
        if (std::strncmp(arg, option, n) != 0) continue;
        const char* rest = arg + n;
        if (*rest == '\0') {
            rest = i + 1 < v.argc ? v.argv[i + 1] : "";
        } else if (*rest != '=') {
            continue;  // a longer option that begins alike
        }
        while (*rest == '=' || *rest == ' ') ++rest;
        *value = rest;
        return true;
    }
    return false;
}

void check_paths(const AutocompileView& v, void*) {
    for (const char* option : {"--recompiler", "--runtime-include"}) {
        std::string value;
        if (!option_value(v, option, &value) || value.empty()) continue;
        const std::string folder = v.working_folder ? v.working_folder : "";
        const std::string resolved = value[0] == '/' || folder.empty() ? value : folder + "/" + value;
        std::error_code ec;
        (void)std::filesystem::status(resolved, ec);
        if (!ec) continue;
        autocompile_set_degraded("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). "
                                 "Every compile will fail and overlay execution will stay in the interpreter. Fix the "
                                 "path in [runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
                                 option, value.c_str(), resolved.c_str());
        std::printf("vessik: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                    "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                    "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                    "console.\n",
                    option, value.c_str(), resolved.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

extern "C" {

void autocompile_set_degraded(const char* format, ...) {
    std::lock_guard<std::mutex> lock(s_degraded_lock);
    if (s_degraded_set.load()) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s_degraded, sizeof s_degraded, format, ap);
    va_end(ap);
    if (s_degraded[0]) s_degraded_set.store(true);
}

const char* autocompile_degraded_reason(void) { return s_degraded_set.load() ? s_degraded : nullptr; }

int autocompile_check_toolchain_hash(const char* include_folder, uint32_t host_hash) {
    if (!include_folder || !include_folder[0] || host_hash == 0) return 1;
    const std::string header = std::string(include_folder) + "/overlay_codegen_hash.h";
    std::FILE* f = std::fopen(header.c_str(), "rb");
    if (!f) return 1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    static const char kName[] = "PSX_OVERLAY_CODEGEN_HASH";
    const char* at = std::strstr(buf, kName);
    if (!at) return 1;
    at += sizeof kName - 1;
    char* end = nullptr;
    const unsigned long named = std::strtoul(at, &end, 0);
    if (end == at || named == host_hash) return 1;
    autocompile_set_degraded("stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with "
                             "0x%08x, so compiled shards would land in a cache directory the runtime never reads and "
                             "every overlay would stay interpreted. Restage overlay_toolchain/ from the framework this "
                             "runtime was built against (vessik_cli.py rebuild, or tools/release_stage.py).",
                             header.c_str(), named, unsigned(host_hash));
    return 0;
}

void autocompile_report_interpreter(void) { autocompile_visit(1, check_interpreter, nullptr); }

void autocompile_check_path_args(void) { autocompile_visit(1, check_paths, nullptr); }

void autocompile_report_broken_once(void) {
    if (s_reported_broken.load()) return;
    autocompile_visit(1, report_broken, nullptr);
}

int autocompile_status_json(char* buffer, size_t size) {
    JsonOut out{buffer, buffer ? size : 0, 0};
    autocompile_visit(1, write_status, &out);
    return out.length;
}

int autocompile_report_json(char* buffer, size_t size) {
    if (!buffer || size < 3) return 0;
    JsonOut out{buffer, size, 0};
    autocompile_visit(0, write_report, &out);
    return out.length;
}

size_t json_escape_into(const char* text, size_t length, char* out, size_t size) {
    if (!out || size == 0) return 0;
    size_t pos = 0;
    const size_t stop = size > 8 ? size - 8 : 0;
    for (size_t i = 0; text && i < length && pos < stop; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out[pos++] = '\\';
            out[pos++] = char(c);
        } else if (c == '\n') {
            out[pos++] = '\\';
            out[pos++] = 'n';
        } else if (c == '\t') {
            out[pos++] = '\\';
            out[pos++] = 't';
        } else if (c == '\r') {
            continue;
        } else if (c < 0x20 || c >= 0x80) {
            pos += size_t(std::snprintf(out + pos, size - pos, "\\u%04x", c));
        } else {
            out[pos++] = char(c);
        }
    }
    out[pos] = '\0';
    return pos;
}

void autocompile_report_test_reset(void) {
    std::lock_guard<std::mutex> lock(s_degraded_lock);
    s_degraded[0] = '\0';
    s_degraded_set.store(false);
    s_reported_broken.store(false);
}

}  // extern "C"
