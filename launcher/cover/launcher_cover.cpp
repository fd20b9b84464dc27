// launcher_cover.cpp — the cover fetch of launcher_cover.h: template and serial rules, the curl
// download, the picture check, the serial order and the background job.
#include "launcher/cover/launcher_cover.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/platform/process.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

// Fetches a disc's cover picture by putting its serial into an https address template and
// downloading the result. The synchronous fetch tries the serials in order, saves each download to
// a side file, checks that it is a picture and only then renames it into place. The background job
// runs the same fetch on a detached thread and reports through one shared record under a lock.
// Callers start it, poll for its state or result, and take the finished flag once.
constexpr size_t kTemplateMax = 399;  // characters
constexpr size_t kDestMax = 1024;
// Includes the terminator. A template of 399 characters with one placeholder grows by 2, since 8
// characters become a 10-character serial, and the 401 fit.
constexpr size_t kUrlSize = 448;
constexpr int kJobSerials = 4;
constexpr const char* kPlaceholder = "{serial}";
constexpr size_t kPlaceholderLen = 8;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// Leaves out ':', '@', '?' and '%', so an address can carry no port, user part, query or escape.
bool url_char(char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_'; }
bool starts_https(const char* s) { return std::strncmp(s, "https://", 8) == 0; }

bool remove_file(const std::string& path) {
    std::error_code ec;
    return fs::remove(fs::u8path(path), ec);
}

// ---- The picture check ----

bool png_size(const std::vector<uint8_t>& d, int* w, int* h) {
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The 24 bytes cover the signature (0 to 7), the chunk length (8 to 11), its type (12 to 15),
    // the width (16 to 19) and the height (20 to 23).
    if (d.size() < 24 || std::memcmp(d.data(), kSig, 8) != 0) return false;
    // IHDR must be the first chunk and its data is 13 bytes long. The sizes below are capped at
    // 2^30 so that the cast to int cannot turn negative.
    if (vessik_be32(&d[8]) != 13 || std::memcmp(&d[12], "IHDR", 4) != 0) return false;
    *w = static_cast<int>(std::min<uint32_t>(vessik_be32(&d[16]), 1u << 30));
    *h = static_cast<int>(std::min<uint32_t>(vessik_be32(&d[20]), 1u << 30));
    return true;
}

// Walks the markers to the first baseline, extended or progressive frame header.
bool jpeg_size(const std::vector<uint8_t>& d, int* w, int* h) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t pos = 2;
    // Each pass moves forward by at least one byte; the step limit also bounds the work on a file
    // made of countless tiny segments.
    for (int step = 0; step < 4096; ++step) {
        if (pos + 1 >= d.size() || d[pos] != 0xFF) return false;
        const uint8_t code = d[pos + 1];
        if (code == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone with no length field, so reading one would take the following
        // bytes for a length.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        // The frame header has to come before the scan data, so reaching a scan start or the end
        // of the image means there is no usable size.
        if (code == 0x00 || code == 0xD8 || code == 0xD9 || code == 0xDA) return false;
        if (pos + 4 > d.size()) return false;
        const uint32_t len = vessik_be16(&d[pos + 2]);
        // The length counts its own two bytes but not the marker, hence the smallest value of 2
        // and the end at pos + 2 + len.
        if (len < 2 || pos + 2 + len > d.size()) return false;
        if (code >= 0xC0 && code <= 0xC2) {
            // At least 8 bytes are needed before s[5], the component count, may be read.
            if (len < 8) return false;
            const uint8_t* s = &d[pos + 4];
            const uint32_t comps = s[5];
            // Each component takes 3 bytes, so a three-component picture must have a length of
            // exactly 17.
            if (comps < 1 || comps > 4 || len != 8 + 3 * comps) return false;
            *h = static_cast<int>(vessik_be16(s + 1));
            *w = static_cast<int>(vessik_be16(s + 3));
            return true;
        }
        // The other frame types are refused, while C4, C8 and CC lie in the same range without
        // being frame headers and are skipped like ordinary segments.
        if ((code >= 0xC3 && code <= 0xCF) && code != 0xC4 && code != 0xC8 && code != 0xCC) return false;
        pos += 2 + len;
    }
    return false;
}

// ---- The job ----

// The fields the worker reports back; what it works on is handed to its thread by value.
struct Job {
    char serial[16] = {};
    int state = 0;  // 0 idle, 1 running, 2 finished
    int result = 0;
    // Separate from state, which stays 2 so that the result can be polled again; this flag
    // announces the end just once.
    bool finished = false;
};

// Every access to g_job happens under this lock.
std::mutex g_job_lock;
Job g_job;

void job_run(std::string url_template, std::vector<std::string> serials, std::string dest, LauncherCoverFetchFn fetch,
             void* context) {
    char serial[16] = {};
    int result;
    if (dest.empty() || dest.size() > kDestMax) {
        result = LAUNCHER_COVER_SAVE_FAILED;
    } else if (!launcher_cover_template_ok(url_template.c_str())) {
        result = LAUNCHER_COVER_BAD_TEMPLATE;
    } else {
        std::vector<const char*> list;
        for (const std::string& s : serials) list.push_back(s.c_str());
        // The serials arrive normalised already; normalising them again changes nothing, as
        // "SLUS-01234" maps to itself.
        result = launcher_cover_fetch_sync(url_template.c_str(), list.data(), static_cast<int>(list.size()),
                                           dest.c_str(), fetch, context, serial);
    }
    // Taken only after the download, so polling never waits on the network. Serial, result and
    // state change together under it.
    std::lock_guard<std::mutex> hold(g_job_lock);
    std::memcpy(g_job.serial, serial, sizeof serial);
    g_job.result = result;
    g_job.state = 2;
    g_job.finished = true;
}

// The download tool: `curl` as PATH finds it, but only in a folder PATH names by its full path. An
// empty or relative PATH entry names a folder relative to wherever the launcher was started (a game
// or download folder, say); a curl lying there is not the system's tool and is never run.
std::string cover_tool() {
    const std::string tool = platform_process_find_program("curl", {});
    return !tool.empty() && fs::path(tool).is_absolute() ? tool : std::string();
}

}  // namespace

extern "C" {

// Normalises a serial to four capitals, a dash and five digits: in "slus_012.34" the underscore is
// skipped and the dot is accepted after the third digit, giving "SLUS-01234". A null out only
// checks the text.
int launcher_cover_serial(const char* text, char* out) {
    if (!text) return 0;
    const char* p = text;
    char buf[11];
    for (int i = 0; i < 4; ++i, ++p) {
        const char c = *p;
        // A text that ends early fails here on its terminator, so nothing beyond it is read.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
        buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buf[4] = '-';
    if (*p == '-' || *p == '_') ++p;
    int digits = 0;
    bool dot = false;
    for (; *p; ++p) {
        // A sixth digit fails this test and the dot test, and so refuses the text.
        if (*p >= '0' && *p <= '9' && digits < 5) {
            buf[5 + digits++] = *p;
        } else if (*p == '.' && digits == 3 && !dot) {
            dot = true;
        } else {
            return 0;
        }
    }
    if (digits != 5) return 0;
    buf[10] = '\0';
    if (out) std::memcpy(out, buf, sizeof buf);
    return 1;
}

int launcher_cover_template_ok(const char* t) {
    if (!t || !starts_https(t)) return 0;
    const size_t n = std::strlen(t);
    if (n > kTemplateMax || n < 9 || !ascii_alnum(t[8])) return 0;
    bool placeholder = false;
    for (size_t i = 8; i < n;) {
        // Tested before the single characters, since braces are accepted only as part of the whole
        // placeholder.
        if (std::strncmp(t + i, kPlaceholder, kPlaceholderLen) == 0) {
            placeholder = true;
            i += kPlaceholderLen;
        } else if (url_char(t[i])) {
            ++i;
        } else {
            return 0;
        }
    }
    return placeholder ? 1 : 0;
}

int launcher_cover_fetch_offered(const char* url_template, int suppress) {
    if (suppress || !url_template) return 0;
    return launcher_cover_template_ok(url_template);
}

int launcher_cover_url(const char* url_template, const char* serial, char* out, int size) {
    if (!out || size <= 0) return 0;
    // Set before the checks, so every later refusal leaves an empty string.
    out[0] = '\0';
    char norm[11];
    if (!launcher_cover_template_ok(url_template) || !launcher_cover_serial(serial, norm)) return 0;
    std::string url;
    for (const char* p = url_template; *p;) {
        // Each occurrence is replaced, so "{serial}/{serial}.jpg" becomes
        // "SLUS-01234/SLUS-01234.jpg".
        if (std::strncmp(p, kPlaceholder, kPlaceholderLen) == 0) {
            url += norm;
            p += kPlaceholderLen;
        } else {
            url += *p++;
        }
    }
    if (url.size() + 1 > static_cast<size_t>(size)) return 0;
    std::memcpy(out, url.c_str(), url.size() + 1);
    return 1;
}

int launcher_cover_tool_available(void) { return cover_tool().empty() ? 0 : 1; }

// Default fetch callback: downloads url to path with curl and removes the file again on any
// failure after the arguments pass. The context parameter is not used.
int launcher_cover_fetch_curl(void*, const char* url, const char* path) {
    const std::string tool = cover_tool();
    if (tool.empty()) return LAUNCHER_COVER_FETCH_NO_TOOL;
    if (!url || !starts_https(url)) return LAUNCHER_COVER_FETCH_ERROR;
    const size_t rest = std::strlen(url) - 8;
    // At most 439 characters may follow the 8 of the scheme, which makes 447 and leaves room for
    // the terminator in kUrlSize.
    if (rest < 1 || rest > kUrlSize - 9) return LAUNCHER_COVER_FETCH_ERROR;
    for (const char* p = url + 8; *p; ++p)
        if (!url_char(*p)) return LAUNCHER_COVER_FETCH_ERROR;
    // A destination of 1024 characters plus ".part" makes 1029, below this limit.
    if (!path || !*path || std::strlen(path) >= 1040) return LAUNCHER_COVER_FETCH_ERROR;
    // An older file must not remain and pass for the new download.
    remove_file(path);

    PlatformSpawnOptions opt;
    // Redirects are followed, but both protocol options keep every hop on https. The status code
    // goes to stdout because the body goes to the file.
    opt.argv = {tool, "-s", "-S", "-L", "--max-time", "20", "--proto", "=https", "--proto-redir", "=https",
                "-o", path, "-w", "%{http_code}", url};
    opt.in = PlatformStdio::null;
    opt.out = PlatformStdio::pipe;
    opt.err = PlatformStdio::null;
    PlatformProcess* child = platform_process_spawn(opt, nullptr);
    if (!child) return LAUNCHER_COVER_FETCH_ERROR;  // the tool is there but would not start
    // The status line is three digits; nothing else is written to stdout with -o, so the pipe never
    // fills before the tool ends.
    int status = -1;
    // Longer than curl's own limit of 20 seconds, so it only matters when the tool fails to stop
    // by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ended = false;
    while (!ended) {
        const int r = platform_process_try_wait(child, &status);
        if (r != 0) {
            // 1 means the child has ended; any other nonzero answer counts as a failed wait and
            // leads to the kill below.
            ended = r == 1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        platform_process_kill(child);
        // Waits for the killed child to be gone before its handle is destroyed and the partial
        // file removed.
        platform_process_wait(child);
        status = -1;
    }
    char code[8] = {};
    size_t got = 0;
    if (ended) {
        // A pipe may deliver the digits in pieces, so reading goes on until the end, an error or a
        // full buffer.
        while (got < sizeof code) {
            const int64_t n = platform_process_read_stdout(child, code + got, sizeof code - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    platform_process_destroy(child);
    const bool digits = got >= 3 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' &&
                        code[2] >= '0' && code[2] <= '9';
    // Exactly three digits count as a status; a fourth digit makes the output unusable.
    if (!digits || (got > 3 && code[3] >= '0' && code[3] <= '9')) {
        remove_file(path);
        return LAUNCHER_COVER_FETCH_ERROR;
    }
    const int http = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (status == 0 && http == 200) return LAUNCHER_COVER_FETCH_OK;
    remove_file(path);
    // Without a fail option curl exits with 0 on an HTTP error, so a 404 counts only when the
    // transfer itself succeeded.
    return status == 0 && http == 404 ? LAUNCHER_COVER_FETCH_404 : LAUNCHER_COVER_FETCH_ERROR;
}

int launcher_cover_check_file(const char* path, int* width_out, int* height_out) {
    if (!path) return 0;
    std::error_code ec;
    const fs::path p = fs::u8path(path);
    const uintmax_t size = fs::file_size(p, ec);
    // The size bounds are applied before the file is read into memory, so at most 8 MiB is
    // allocated.
    if (ec || size < 1024 || size > 8u * 1024 * 1024) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    // A short read shrinks the buffer, so the parsers' bounds checks match the bytes really
    // present.
    data.resize(got);
    int w = 0, h = 0;
    if (!png_size(data, &w, &h) && !jpeg_size(data, &w, &h)) return 0;
    if (w < 64 || w > 4096 || h < 64 || h > 4096) return 0;
    if (width_out) *width_out = w;
    if (height_out) *height_out = h;
    return 1;
}

int launcher_cover_fetch_sync(const char* url_template, const char* const* serials, int count, const char* dest,
                              LauncherCoverFetchFn fetch, void* context, char* serial_out) {
    if (serial_out) serial_out[0] = '\0';
    if (!dest || !*dest || std::strlen(dest) > kDestMax) return LAUNCHER_COVER_SAVE_FAILED;
    if (!launcher_cover_template_ok(url_template)) return LAUNCHER_COVER_BAD_TEMPLATE;
    if (!fetch) fetch = launcher_cover_fetch_curl;
    // The side file sits next to the destination, so the rename stays within one folder and an
    // unchecked download never appears under the final name.
    const std::string part = std::string(dest) + ".part";
    if (!serials || count <= 0) return LAUNCHER_COVER_NO_SERIAL;
    std::vector<std::string> tried;
    bool bad_picture = false, other_failure = false;
    for (int i = 0; i < count; ++i) {
        char norm[11], url[kUrlSize];
        if (!serials[i] || !launcher_cover_serial(serials[i], norm)) continue;
        bool seen = false;
        // Compared in normalised form, so "slus01234" and "SLUS_012.34" cause one download.
        for (const std::string& s : tried) seen = seen || s == norm;
        if (seen || !launcher_cover_url(url_template, norm, url, sizeof url)) continue;
        tried.emplace_back(norm);
        remove_file(part);
        const int r = fetch(context, url, part.c_str());
        if (r == LAUNCHER_COVER_FETCH_OK) {
            if (launcher_cover_check_file(part.c_str(), nullptr, nullptr)) {
                std::error_code ec;
                fs::rename(fs::u8path(part), fs::u8path(dest), ec);
                if (ec) {
                    // Second attempt, for the case where the rename would not replace an existing
                    // file.
                    remove_file(dest);
                    ec.clear();
                    fs::rename(fs::u8path(part), fs::u8path(dest), ec);
                }
                if (ec) {
                    remove_file(part);
                    return LAUNCHER_COVER_SAVE_FAILED;
                }
                if (serial_out) std::memcpy(serial_out, norm, sizeof norm);
                return LAUNCHER_COVER_SAVED;
            }
            remove_file(part);
            if (i == count - 1) return LAUNCHER_COVER_NOT_A_PICTURE;
            bad_picture = true;
        } else if (r == LAUNCHER_COVER_FETCH_NO_TOOL) {
            // No other serial could succeed without the tool, so the loop ends here; a failure met
            // earlier is still reported first.
            remove_file(part);
            if (bad_picture) return LAUNCHER_COVER_NOT_A_PICTURE;
            return other_failure ? LAUNCHER_COVER_FETCH_FAILED : LAUNCHER_COVER_NO_TOOL;
        } else {
            // A 404 is an ordinary miss and is not recorded as a failure.
            if (r != LAUNCHER_COVER_FETCH_404) other_failure = true;
            remove_file(part);
        }
    }
    if (tried.empty()) return LAUNCHER_COVER_NO_SERIAL;
    // The most telling outcome wins: a bad picture outranks a failed fetch, which outranks not
    // found. A 404, an error and another 404 thus give FETCH_FAILED.
    if (bad_picture) return LAUNCHER_COVER_NOT_A_PICTURE;
    return other_failure ? LAUNCHER_COVER_FETCH_FAILED : LAUNCHER_COVER_NOT_FOUND;
}

// Returns 1 once the worker is started. The texts are copied, but context is passed on as it is
// and must stay valid until the job ends; fetch is called on the worker thread.
int launcher_cover_job_start(const char* url_template, const char* const* serials, int count, const char* dest,
                             LauncherCoverFetchFn fetch, void* context) {
    if (!dest || !*dest || std::strlen(dest) > kDestMax) return 0;
    std::vector<std::string> list;
    // The limit of four counts distinct valid serials, so refused texts and duplicates use up no
    // place.
    for (int i = 0; serials && i < count && static_cast<int>(list.size()) < kJobSerials; ++i) {
        char norm[11];
        if (!serials[i] || !launcher_cover_serial(serials[i], norm)) continue;
        bool seen = false;
        for (const std::string& s : list) seen = seen || s == norm;
        if (!seen) list.emplace_back(norm);
    }
    std::string tmpl = url_template && std::strlen(url_template) <= kTemplateMax ? url_template : "";
    {
        std::lock_guard<std::mutex> hold(g_job_lock);
        if (g_job.state == 1) return 0;
        g_job.serial[0] = '\0';
        g_job.finished = false;
        // Set before the thread exists, so a second start is refused at once and a quick worker's
        // state 2 cannot be overwritten with 1.
        g_job.state = 1;
    }
    try {
        std::thread(job_run, tmpl, list, std::string(dest), fetch ? fetch : launcher_cover_fetch_curl, context)
            .detach();
    } catch (...) {
        std::lock_guard<std::mutex> hold(g_job_lock);
        // No worker will ever report, so the state must go back to idle or every later start would
        // be refused.
        g_job.state = 0;
        return 0;
    }
    return 1;
}

// Returns 0 when idle, 1 while running, and afterwards the result, as often as asked. A non-null
// serial_out must hold 16 bytes, since the whole array is copied.
int launcher_cover_job_poll(char* serial_out) {
    std::lock_guard<std::mutex> hold(g_job_lock);
    if (g_job.state != 2) return g_job.state;
    if (serial_out) std::memcpy(serial_out, g_job.serial, sizeof g_job.serial);
    return g_job.result;
}

// Returns 1 once per finished job; starting a new job clears a flag that was not taken.
int launcher_cover_job_take_finished(void) {
    std::lock_guard<std::mutex> hold(g_job_lock);
    if (!g_job.finished) return 0;
    g_job.finished = false;
    return 1;
}

// Accepts the value from launcher_cover_job_poll directly: 1 is the running state, the higher
// codes are outcomes, and idle or unknown codes give an empty text, never null.
const char* launcher_cover_state_text(int code) {
    switch (code) {
        case 1: return "Fetching the cover...";
        case 2: return "Cover saved.";
        case 3: return "No cover for this disc at the source.";
        case 4: return "The cover could not be fetched (no network?).";
        case 5: return "The file that came back is not a picture.";
        case 6: return "This disc has no serial to look up.";
        case 7: return "This system has no curl to fetch the cover with.";
        case 8: return "The cover could not be saved in the game folder.";
        case 9: return "This game does not name a place to fetch covers from.";
        default: return "";
    }
}

}  // extern "C"
