// capture.cpp — the command-line capture: options, begin, the per-VBlank step that writes the chosen
// frames and saves the state asked for, the stored read-back picture, the WAV recording, the input
// script and the finish with its summary line.
#include "runtime/ui/capture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/state/crc32.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/ui/capture_internal.h"
#include "vessik_byte_order.h"

namespace {

// Options are parsed into one state object, s_cap, and psx_capture_begin then reads the script,
// makes the output folder and opens the WAV before the capture counts as active. From there
// psx_capture_vblank is the clock: it numbers the VBlanks, writes the picture
// psx_capture_store_frame left last, opens and closes the sound window, drives the state save and
// answers 1 when the run must end. Pad words and sound are judged against the same count. A
// failure during the run is latched, so the next VBlank step answers 1. psx_capture_finish
// completes the WAV header, so it has to come before psx_capture_reset, which drops everything.
constexpr uint64_t kNoEnd = ~uint64_t(0);

// All state sits in one assignable object so that psx_capture_reset can replace it with a fresh
// one. The frame mutex stays outside because a mutex cannot be assigned.
struct Capture {
    int requested = 0;
    std::string out_dir, wav_path, script_path, state_path, training_path;
    int req_w = 0, req_h = 0;
    // Both ends are inclusive frame numbers. kNoEnd is the largest 64-bit value, so comparisons
    // such as f <= to hold without a special case.
    uint64_t from = 0, to = kNoEnd, every = 1, exit_at = kNoEnd;
    int ppm = 0;
    int active = 0, failed = 0, finished = 0;
    int asked = 0;  // an option other than --exit-at-frame: something is captured
    // vb is the number the next VBlank step will take, cur the number of the latest one. The
    // picture written in a step is the one before it, cur - 1.
    uint64_t vb = 0, cur = 0;
    std::vector<uint8_t> rgb;
    int rgb_w = 0, rgb_h = 0, have_frame = 0;
    uint64_t frames_written = 0;
    // WAV: the open file, sample frames written, and the recording window.
    std::FILE* wav = nullptr;
    uint64_t wav_frames = 0;
    int wav_started = 0, wav_stopped = 0;
    // Input script: per port its events in file order, the read position and the word held now.
    struct Event {
        uint64_t frame;
        uint16_t buttons;
    };
    std::vector<Event> ev[2];
    size_t ev_pos[2] = {0, 0};
    // A pad word has a 0 bit for a pressed button, so 0xFFFF is a pad with nothing held.
    uint16_t hold[2] = {0xFFFF, 0xFFFF};
    int have_script = 0;
    // --capture-save-state: the VBlank that asks for the save, its file, and how far it got.
    uint64_t save_at = kNoEnd;
    std::string save_path;
    enum { kSaveNone, kSaveAsked, kSaveDone } save_phase = kSaveNone;
};
Capture s_cap;
// The stored frame: with the OpenGL render thread the presenter stores it on its own thread while
// the VBlank step may be writing it out.
std::mutex s_frame_mu;

struct ButtonName {
    const char* name;
    uint16_t bit;
};
// Bits are listed as set here and cleared in the pad word. Names are upper case because the script
// reader raises each word before it compares, and several names may share one bit.
const ButtonName k_buttons[] = {
    {"SELECT", 0x0001}, {"L3", 0x0002},     {"R3", 0x0004},     {"START", 0x0008},  {"UP", 0x0010},
    {"RIGHT", 0x0020},  {"DOWN", 0x0040},   {"LEFT", 0x0080},   {"L2", 0x0100},     {"R2", 0x0200},
    {"L1", 0x0400},     {"R1", 0x0800},     {"TRIANGLE", 0x1000}, {"TRI", 0x1000},  {"T", 0x1000},
    {"CIRCLE", 0x2000}, {"O", 0x2000},      {"CROSS", 0x4000},  {"X", 0x4000},      {"SQUARE", 0x8000},
    {"SQ", 0x8000},     {"S", 0x8000},
};

[[noreturn]] void out_of_memory() {
    std::fprintf(stderr, "vessik capture: out of memory\n");
    std::exit(2);
}

// One script line (comment already cut) into its port's events; false after printing the error.
bool script_line(const char* file, int line_no, const std::string& line) {
    size_t i = line.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return true;
    if (line[i] < '0' || line[i] > '9') {
        std::fprintf(stderr, "vessik capture: %s:%d: expected frame number\n", file, line_no);
        return false;
    }
    char* end = nullptr;
    const uint64_t frame = std::strtoull(line.c_str() + i, &end, 10);
    i = size_t(end - line.c_str());
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    int port = 0;
    if (i + 1 < line.size() && line[i] >= '0' && line[i] <= '9' && line[i + 1] == ':') {
        port = line[i] == '2' ? 1 : 0;
        i += 2;
    }
    // Every line gives the whole pad word, not a change to it: a button held before and not named
    // here is released, and a line with no names releases all. "120 2:UP+X" becomes frame 120,
    // second pad, 0xFFFF less 0x0010 and 0x4000 = 0xBFEF.
    uint16_t word = 0xFFFF;
    while (i < line.size()) {
        // The carriage return counts as a separator, so a script with CR LF line ends reads the
        // same as one with plain line feeds.
        const size_t start = line.find_first_not_of(" \t\r\n+,", i);
        if (start == std::string::npos) break;
        size_t stop = line.find_first_of(" \t\r\n+,", start);
        if (stop == std::string::npos) stop = line.size();
        std::string name = line.substr(start, std::min<size_t>(stop - start, 15));
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        i = stop;
        if (name == "-" || name == "NONE") continue;
        bool found = false;
        for (const ButtonName& b : k_buttons)
            if (name == b.name) {
                word &= uint16_t(~b.bit);
                found = true;
            }
        if (!found) {
            std::fprintf(stderr, "vessik capture: %s:%d: unknown button '%s'\n", file, line_no, name.c_str());
            return false;
        }
    }
    std::vector<Capture::Event>& events = s_cap.ev[port];
    try {
        // Room for 256 events first, doubling when full.
        if (events.capacity() == 0) events.reserve(256);
        else if (events.size() == events.capacity()) events.reserve(events.capacity() * 2);
        events.push_back({frame, word});
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    return true;
}

// Events read before a bad line stay in the lists, but have_script remains 0, so psx_capture_input
// never plays them. An empty script is accepted and holds the first pad at 0xFFFF.
bool read_script() {
    const char* file = s_cap.script_path.c_str();
    // A folder would read as an empty script, and a pipe would wait for a writer for ever.
    if (const int kind = platform_file_probe_read(file); kind == EISDIR || kind == EINVAL) {
        std::fprintf(stderr, "vessik capture: cannot open input script '%s': %s\n", file,
                     kind == EISDIR ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    std::FILE* f = std::fopen(file, "r");
    if (!f) {
        std::fprintf(stderr, "vessik capture: cannot open input script '%s': %s\n", file, std::strerror(errno));
        return false;
    }
    bool ok = true;
    int line_no = 0;
    std::string line;
    for (int c = 0; ok && c != EOF;) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(char(c));
        // Only an end of file with nothing before it stops here. A last line without a line feed
        // is still parsed, and the loop then ends because c is EOF.
        if (c == EOF && line.empty()) break;
        ++line_no;
        if (line.size() > 511) line.resize(511);
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        ok = script_line(file, line_no, line);
    }
    std::fclose(f);
    s_cap.have_script = ok ? 1 : 0;
    return ok;
}

// The 44-byte header for `frames` stereo 16-bit sample frames at 44,100 Hz.
void wav_header(uint8_t h[44], uint64_t frames) {
    // A sample frame is two 16-bit samples, 4 bytes. One second is 44,100 frames, so the data size
    // is 176,400 and the RIFF size 176,436: the 36 header bytes after the size field plus the
    // data.
    const uint32_t data = uint32_t(frames * 4);
    std::memcpy(h, "RIFF", 4);
    vessik_put_le32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    vessik_put_le32(h + 16, 16);
    vessik_put_le16(h + 20, 1);
    vessik_put_le16(h + 22, 2);
    vessik_put_le32(h + 24, 44100);
    vessik_put_le32(h + 28, 176400);
    vessik_put_le16(h + 32, 4);
    vessik_put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    vessik_put_le32(h + 40, data);
}

// The header goes out with zero frames to hold its 44 bytes, so samples can be appended straight
// after it. psx_capture_finish writes the real sizes over it.
bool start_wav() {
    s_cap.wav = std::fopen(s_cap.wav_path.c_str(), "wb");
    uint8_t h[44];
    wav_header(h, 0);
    if (s_cap.wav && std::fwrite(h, 1, sizeof h, s_cap.wav) == sizeof h) return true;
    // The message comes before the close because fclose may change errno.
    std::fprintf(stderr, "vessik capture: cannot start WAV '%s': %s\n", s_cap.wav_path.c_str(), std::strerror(errno));
    if (s_cap.wav) std::fclose(s_cap.wav);
    s_cap.wav = nullptr;
    return false;
}

const PsxCaptureOption kOptions[] = {
    {"--capture-out", "FOLDER", "write the chosen frames into FOLDER as numbered images"},
    {"--capture-size", "WxH", "the size of the frames (each side 64 to 16384)"},
    {"--capture-from", "N", "the first frame written (default 0)"},
    {"--capture-to", "N", "the last frame written; the run ends after it"},
    {"--capture-every", "N", "write every N-th frame from the first"},
    {"--capture-format", "ppm|png", "the image format (default png)"},
    {"--capture-wav", "FILE", "record the sound into FILE (16-bit stereo WAV, 44,100 Hz)"},
    {"--input-script", "FILE", "drive the pads from the script FILE (lines: frame [port:] buttons)"},
    {"--load-state", "FILE", "start from the machine state in FILE; the capture begins once it has loaded"},
    {"--exit-at-frame", "N", "end the run after frame N"},
    {"--capture-save-state", "N:FILE", "save the machine state into FILE at frame N"},
    {"--training-capture", "FILE",
     "when the run ends, write the code it saw entered into FILE (an overlay capture snapshot)"},
};

// strtol would take a sign or leading blanks, and the range test turns negative and overflowing
// numbers away. The outputs are written only when the whole text fits, so a bad value leaves them
// alone.
bool parse_size(const char* text, int* w, int* h) {
    char* end = nullptr;
    const long a = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* rest = end + 1;
    const long b = std::strtol(rest, &end, 10);
    if (end == rest || *end) return false;
    if (a < 64 || a > 16384 || b < 64 || b > 16384) return false;
    *w = int(a);
    *h = int(b);
    return true;
}

// A frame number or count: decimal digits only, within 64 bits. (strtoull alone would take "abc"
// as 0, ending the run at once, and "-5" as a number near 2^64, never ending it.)
bool parse_u64(const char* text, uint64_t* out) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // error would otherwise reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || errno) return false;
    *out = v;
    return true;
}

// Every prefix of the path that ends before a slash, then the whole path; a drive prefix ("C:") is
// skipped. Errors (an existing folder among them) are left for the frame writes to report.
void make_folders(const std::string& path) {
    std::error_code ec;
    // Starting at 1 keeps a leading slash from giving an empty prefix. For "/a/b" the calls are
    // "/a" and then "/a/b". Each parent has to come first because create_directory makes one level
    // only.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        std::filesystem::create_directory(prefix, ec);
    }
    std::filesystem::create_directory(path, ec);
}

void fail() { s_cap.failed = 1; }

// "N:FILE": a VBlank number and a file name of 1 to 1,023 bytes.
bool parse_save_state(const char* text, uint64_t* at, std::string* path) {
    // The first colon splits the text, so the file name may hold more of them: "600:C:/x.pst"
    // gives VBlank 600 and "C:/x.pst".
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text || !colon[1] || std::strlen(colon + 1) > 1023) return false;
    for (const char* p = text; p < colon; ++p)
        if (*p < '0' || *p > '9') return false;
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno) return false;
    *at = v;
    *path = colon + 1;
    return true;
}

// At VBlank N the save is asked for; at the first VBlank after it was written (v, before the count
// moves on) the run reports where a run loaded from it continues: its frame k is this run's v + k.
void save_state_step(uint64_t v) {
    if (s_cap.save_path.empty()) return;
    // The finished save is looked for before a new one is asked for, so the request and its result
    // never fall in the same step. A save asked for at VBlank 100 is reported at 101 at the
    // earliest.
    if (s_cap.save_phase == Capture::kSaveAsked && !savestate_pending()) {
        s_cap.save_phase = Capture::kSaveDone;
        if (savestate_take_save_failed()) {
            std::fprintf(stderr, "vessik capture: cannot save the state to '%s'\n", s_cap.save_path.c_str());
            fail();
            return;
        }
        std::printf("vessik capture: state saved to '%s' (continues at frame %llu)\n", s_cap.save_path.c_str(),
                    (unsigned long long)v);
        std::fflush(stdout);
    }
    if (s_cap.save_phase == Capture::kSaveNone && v == s_cap.save_at) {
        s_cap.save_phase = Capture::kSaveAsked;
        if (!savestate_request_save_file_quiet(s_cap.save_path.c_str())) {
            s_cap.save_phase = Capture::kSaveDone;
            std::fprintf(stderr, "vessik capture: cannot save the state to '%s'\n", s_cap.save_path.c_str());
            fail();
        }
    }
}

bool write_frame(uint64_t f) {
    // The lock is held through encoding and writing because pixels points into the stored buffer,
    // which psx_capture_store_frame could resize or overwrite meanwhile.
    std::lock_guard<std::mutex> lock(s_frame_mu);
    const uint8_t* pixels = s_cap.rgb.data();
    int w = s_cap.rgb_w, h = s_cap.rgb_h;
    std::vector<uint8_t> black;
    // Until a first picture has been stored, a black one takes its place, so the numbered files
    // have no gap. It has the requested size, or 640 x 480 without one.
    if (!s_cap.have_frame) {
        w = s_cap.req_w > 0 ? s_cap.req_w : 640;
        h = s_cap.req_h > 0 ? s_cap.req_h : 480;
        try {
            black.assign(size_t(w) * size_t(h) * 3, 0);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "vessik capture: cannot allocate first frame\n");
            return false;
        }
        pixels = black.data();
    }
    // The folder is cut to 1,023 bytes when parsed, and the rest takes at most 31 (20 digits for
    // the largest number), so the name fits. Frame 42 becomes frame_000042.png.
    char name[1200];
    std::snprintf(name, sizeof name, "%s/frame_%06llu.%s", s_cap.out_dir.c_str(), (unsigned long long)f,
                  s_cap.ppm ? "ppm" : "png");
    const std::vector<uint8_t> bytes = s_cap.ppm ? capture_encode_ppm(pixels, w, h) : capture_encode_png(pixels, w, h);
    std::FILE* file = std::fopen(name, "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can first show up here.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "vessik capture: cannot write '%s'\n", name);
        return false;
    }
    ++s_cap.frames_written;
    return true;
}

void put_chunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data) {
    vessik_append_be32(png, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length has gone in.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    vessik_append_be32(png, crc32_compute(png.data() + start, png.size() - start));
}

}  // namespace

std::vector<uint8_t> capture_encode_ppm(const uint8_t* rgb, int w, int h) {
    char header[64];
    const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> out(header, header + n);
    out.insert(out.end(), rgb, rgb + size_t(w) * size_t(h) * 3);
    return out;
}

// Builds the PNG without compressing: the pixels go into the zlib stream as stored blocks. The
// file is therefore slightly larger than the raw picture, but no compression library is needed.
std::vector<uint8_t> capture_encode_png(const uint8_t* rgb, int w, int h) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> png(kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    vessik_append_be32(ihdr, uint32_t(w));
    vessik_append_be32(ihdr, uint32_t(h));
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);

    // The raw image: each row a filter byte 0 and its pixels.
    const size_t row = size_t(w) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * size_t(h));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + row * size_t(y), rgb + row * size_t(y + 1));
    }
    std::vector<uint8_t> z{0x78, 0x01};
    size_t off = 0;
    do {
        // A stored block's length field has 16 bits, so the rows are cut at 65,535 bytes. A 640 x
        // 480 picture has 480 rows of 1,921 bytes, 922,080 in all: 14 full blocks and a last one
        // of 4,590.
        const size_t n = std::min<size_t>(raw.size() - off, 65535);
        const bool last = off + n == raw.size();
        // Each block starts with a byte that is 1 only on the last one, then the length and its
        // complement, both low byte first. A decoder rejects the block when the two do not match.
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(off), raw.begin() + long(off + n));
        off += n;
    } while (off < raw.size());
    // This is the Adler-32 that closes a zlib stream. It is taken over the unpacked rows with
    // their filter bytes, not over the block headers, and is stored high byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    vessik_append_be32(z, (b << 16) | a);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

extern "C" {

const PsxCaptureOption* psx_capture_option_at(int index) {
    return index >= 0 && size_t(index) < std::size(kOptions) ? &kOptions[index] : nullptr;
}

// A misspelt "--capture-" name also counts as one of these options, so that psx_capture_parse_arg
// gets to see it and can name it in an error.
int psx_capture_option(const char* arg) {
    for (const PsxCaptureOption& o : kOptions)
        if (!std::strcmp(arg, o.name)) return 1;
    return std::strncmp(arg, "--capture-", 10) == 0;
}

// On success *i is left on the value and the answer is 1. Every 0 leaves *i where it was, silently
// for an argument that is not a capture option and after a message for an unknown name or a
// missing or bad value.
int psx_capture_parse_arg(int argc, char** argv, int* i) {
    const char* arg = argv[*i];
    bool known = false;
    for (const PsxCaptureOption& o : kOptions) known = known || !std::strcmp(arg, o.name);
    if (!known && std::strncmp(arg, "--capture-", 10) != 0) return 0;
    if (!known) {
        std::fprintf(stderr, "vessik capture: unknown option %s\n", arg);
        return 0;
    }
    if (*i + 1 >= argc || !argv[*i + 1]) {
        std::fprintf(stderr, "vessik capture: %s needs a value\n", arg);
        return 0;
    }
    const char* value = argv[*i + 1];
    const std::string name = arg;
    if (name == "--capture-size") {
        int w = 0, h = 0;
        if (!parse_size(value, &w, &h)) {
            std::fprintf(stderr, "vessik capture: bad --capture-size '%s' (want WxH)\n", value);
            return 0;
        }
        s_cap.req_w = w;
        s_cap.req_h = h;
    } else if (name == "--capture-out") {
        s_cap.out_dir = std::string(value).substr(0, 1023);
    } else if (name == "--capture-from" || name == "--capture-to" || name == "--capture-every" ||
               name == "--exit-at-frame") {
        uint64_t n = 0;
        if (!parse_u64(value, &n)) {
            // The value is read next as an argument of its own; the player learns what is lost.
            const char* lost = name == "--exit-at-frame" ? ", so the run will not end by itself"
                               : name == "--capture-to" ? ", so the capture runs until the run ends"
                                                        : "";
            std::fprintf(stderr, "vessik capture: %s '%s' is not %s (0 to 18446744073709551615); the option is ignored%s\n",
                         arg, value, name == "--capture-every" ? "a count" : "a frame number", lost);
            return 0;
        }
        if (name == "--capture-from") s_cap.from = n;
        else if (name == "--capture-to") s_cap.to = n;
        else if (name == "--capture-every") s_cap.every = n == 0 ? 1 : n;
        else s_cap.exit_at = n;
    } else if (name == "--capture-format") {
        s_cap.ppm = !std::strcmp(value, "ppm");
    } else if (name == "--capture-wav") {
        s_cap.wav_path = std::string(value).substr(0, 1023);
    } else if (name == "--input-script") {
        s_cap.script_path = std::string(value).substr(0, 1023);
    } else if (name == "--capture-save-state") {
        if (!parse_save_state(value, &s_cap.save_at, &s_cap.save_path)) {
            std::fprintf(stderr, "vessik capture: bad --capture-save-state '%s' (want N:FILE)\n", value);
            return 0;
        }
    } else if (name == "--training-capture") {
        s_cap.training_path = std::string(value).substr(0, 1023);
    } else {
        // Only --load-state gets here, since unknown names have been turned away above. A new
        // entry in kOptions needs a branch of its own, or its value would land in the load-state
        // path.
        s_cap.state_path = std::string(value).substr(0, 1023);
    }
    *i += 1;
    s_cap.requested = 1;
    // A run that only ends at a frame, or only records the code it ran, captures no frames, so it
    // prints no capture lines.
    if (name != "--exit-at-frame" && name != "--training-capture") s_cap.asked = 1;
    return 1;
}

int psx_capture_requested(void) { return s_cap.requested; }
int psx_capture_active(void) { return s_cap.active; }
int psx_capture_failed(void) { return s_cap.failed; }
uint64_t psx_capture_frame_index(void) { return s_cap.cur; }

// Answers 1 only when a size was asked for. The outputs are set either way, to 0 x 0 without one,
// and either pointer may be null.
int psx_capture_size(int* width, int* height) {
    if (width) *width = s_cap.req_w;
    if (height) *height = s_cap.req_h;
    return s_cap.req_w > 0 && s_cap.req_h > 0;
}

// The text belongs to s_cap, so the pointer must not be kept across psx_capture_reset.
const char* psx_capture_load_state_path(void) {
    return s_cap.state_path.empty() ? nullptr : s_cap.state_path.c_str();
}

const char* psx_capture_training_path(void) {
    return s_cap.training_path.empty() ? nullptr : s_cap.training_path.c_str();
}

// Does nothing when no option was accepted, when already active or after a failure, so a repeated
// call cannot reopen and empty the WAV.
void psx_capture_begin(void) {
    if (!s_cap.requested || s_cap.active || s_cap.failed) return;
    // The script is read before any output is made, so a script error leaves no new folder or
    // sound file behind.
    if (!s_cap.script_path.empty() && !read_script()) {
        fail();
        return;
    }
    if (!s_cap.out_dir.empty()) make_folders(s_cap.out_dir);
    if (!s_cap.wav_path.empty() && !start_wav()) {
        fail();
        return;
    }
    // Set only once every step has worked. After a failed begin the capture is inactive but
    // failed, and psx_capture_vblank then ends the run at its first call.
    s_cap.active = 1;
    if (!s_cap.asked) return;
    auto text = [](const std::string& s) { return s.empty() ? "(none)" : s.c_str(); };
    // An open end is printed as to=0, so that value in the line does not by itself mean frame 0.
    std::printf("vessik capture: out=%s size=%dx%d from=%llu to=%llu every=%llu wav=%s script=%s\n",
                text(s_cap.out_dir), s_cap.req_w, s_cap.req_h, (unsigned long long)s_cap.from,
                (unsigned long long)(s_cap.to == kNoEnd ? 0 : s_cap.to), (unsigned long long)s_cap.every,
                text(s_cap.wav_path), text(s_cap.script_path));
}

int psx_capture_wants_readback(void) {
    if (!s_cap.active || s_cap.out_dir.empty()) return 0;
    // The window is wider than the frames written, because frame f is written in step f + 1 from a
    // picture stored earlier. With from 100 and to 200, read-backs are wanted while vb is 99 to
    // 202.
    return s_cap.vb + 1 >= s_cap.from && (s_cap.to == kNoEnd || s_cap.vb <= s_cap.to + 2);
}

void psx_capture_store_frame(const void* rgb, int w, int h) {
    if (!rgb || w <= 0 || h <= 0) return;
    const size_t bytes = size_t(w) * size_t(h) * 3;
    std::lock_guard<std::mutex> lock(s_frame_mu);
    // The buffer is resized only when the size changes, and the new size is recorded after the
    // resize has worked. When memory runs out, the old picture and its size still agree.
    if (w != s_cap.rgb_w || h != s_cap.rgb_h) {
        try {
            s_cap.rgb.resize(bytes);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "vessik capture: cannot allocate frame buffer\n");
            fail();
            return;
        }
        s_cap.rgb_w = w;
        s_cap.rgb_h = h;
    }
    std::memcpy(s_cap.rgb.data(), rgb, bytes);
    s_cap.have_frame = 1;
}

void psx_capture_store_failed(const char* why) {
    if (!s_cap.active) return;
    std::fprintf(stderr, "vessik capture: frame %llu not read back: %s\n", (unsigned long long)s_cap.vb,
                 why ? why : "unknown reason");
    fail();
}

// Answers 1 when the run has to end and 0 to go on. The failure test comes before the active test
// so that a failed begin also ends the run.
int psx_capture_vblank(void) {
    if (s_cap.failed) return 1;
    if (!s_cap.active) return 0;
    const uint64_t v = s_cap.vb;
    // Runs before the count moves on and before the early return below, so a save can be asked for
    // at VBlank 0 too.
    save_state_step(v);
    if (s_cap.failed) return 1;
    s_cap.cur = v;
    s_cap.vb = v + 1;
    // No frame is complete at the first VBlank, so nothing is written. Sound still has to start
    // here when the window opens at frame 0.
    if (v == 0) {
        if (s_cap.from == 0 && s_cap.wav) s_cap.wav_started = 1;
        return 0;
    }
    const uint64_t f = v - 1;
    // f >= from is tested before the subtraction, which would wrap round below it. With from 10
    // and every 5, frames 10, 15 and 20 are written.
    if (!s_cap.out_dir.empty() && f >= s_cap.from && f <= s_cap.to && (f - s_cap.from) % s_cap.every == 0 &&
        !write_frame(f))
        fail();
    if (s_cap.failed) return 1;
    if (s_cap.wav) {
        // Recording opens at VBlank from and closes at VBlank to + 1, the step that writes the
        // last frame. From 10 to 12 the sound runs from step 10 to step 13, three frames' worth.
        if (v >= s_cap.from) s_cap.wav_started = 1;
        if (f >= s_cap.to) s_cap.wav_stopped = 1;
    }
    const uint64_t end = s_cap.to < s_cap.exit_at ? s_cap.to : s_cap.exit_at;
    // Frame end is written at VBlank end + 1, so the run goes on while v <= end. --exit-at-frame 5
    // ends it in the step with v = 6. With neither end set, the comparison always holds.
    if (v <= end) return 0;
    // A state asked for and never written is a failed run, not a complete one.
    if (!s_cap.save_path.empty() && s_cap.save_phase != Capture::kSaveDone) {
        std::fprintf(stderr, "vessik capture: the run ended before the state was saved to '%s'\n",
                     s_cap.save_path.c_str());
        fail();
    }
    return 1;
}

// Also does its work after a failure during the run, so the sound recorded so far still gets a
// header with its length. The finished flag keeps a second call from printing the summary again.
void psx_capture_finish(void) {
    if (!s_cap.active || s_cap.finished) return;
    s_cap.finished = 1;
    if (s_cap.wav) {
        uint8_t h[44];
        wav_header(h, s_cap.wav_frames);
        bool ok = std::fseek(s_cap.wav, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, s_cap.wav) == sizeof h;
        if (std::fclose(s_cap.wav) != 0) ok = false;
        // Clearing the pointer makes later psx_capture_audio calls do nothing and keeps
        // psx_capture_reset from closing the file twice.
        s_cap.wav = nullptr;
        if (!ok) {
            std::fprintf(stderr, "vessik capture: WAV finalization failed\n");
            fail();
        }
    }
    if (!s_cap.asked) return;
    std::printf("vessik capture: done frames_written=%llu audio_samples=%llu present_size=%dx%d handlers=%llu\n",
                (unsigned long long)s_cap.frames_written, (unsigned long long)s_cap.wav_frames, s_cap.rgb_w, s_cap.rgb_h,
                (unsigned long long)s_cap.vb);
    std::fflush(stdout);
}

// Answers 0 when no script was loaded, so the pads are not driven from here. The second pad is -1
// when the script has no line for it, while the first always gets a word.
int psx_capture_input(int* pad1, int* pad2) {
    if (!s_cap.have_script) return 0;
    for (int port = 0; port < 2; ++port) {
        const std::vector<Capture::Event>& events = s_cap.ev[port];
        // Every event now due is consumed and the last one wins, so frames between two calls may
        // be skipped. Only the next event in file order is looked at: after a line for frame 50,
        // one for frame 20 waits until 50 and then replaces it at once.
        size_t& pos = s_cap.ev_pos[port];
        while (pos < events.size() && events[pos].frame <= s_cap.cur) s_cap.hold[port] = events[pos++].buttons;
    }
    if (pad1) *pad1 = s_cap.hold[0];
    if (pad2) *pad2 = s_cap.ev[1].empty() ? -1 : s_cap.hold[1];
    return 1;
}

void psx_capture_audio(const int16_t* stereo, unsigned frames) {
    if (!s_cap.active || s_cap.failed || !s_cap.wav || !s_cap.wav_started || s_cap.wav_stopped || frames == 0 ||
        !stereo)
        return;
    // One item is a left and right pair of 16-bit samples, 4 bytes, so the result compares
    // directly with frames. A short write is not counted.
    if (std::fwrite(stereo, 4, frames, s_cap.wav) != frames) {
        std::fprintf(stderr, "vessik capture: WAV sample write failed\n");
        fail();
        return;
    }
    s_cap.wav_frames += frames;
}

// A WAV still open here is closed with the zero-length header it began with, which is why
// psx_capture_finish has to run first.
void psx_capture_reset(void) {
    if (s_cap.wav) std::fclose(s_cap.wav);
    s_cap = Capture{};
}

}  // extern "C"
