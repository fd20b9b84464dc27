// music_module.cpp — see music_module.h.
#include "tools/music_module/music_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

// Indexed as octave * 12 + note, which parse_note relies on. Each octave halves the one before: C
// is 856, 428, 214. The header's extern declaration gives this const array external linkage.
const uint16_t kMmPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

namespace {

// The SPU's prediction filters, in 64ths.
constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Saturates to 16 bits. Encoder and decoder share it, so both carry the same history after a
// clipped sample.
int clamp16(int v) { return std::clamp(v, -32768, 32767); }

// One block of 28 samples with one filter and shift: the encoded nibbles, the decoder's history
// after it, and the squared error.
struct Block {
    uint8_t nibbles[28];
    int h1, h2;
    double error;
};

// Quantises sample by sample and predicts from decoded values, not from the originals, because
// those are what the decoder will have. Otherwise rounding errors would build up unseen. For
// example, at shift 4 a residual of 1000 gives 3.9, so nibble 4, which decodes to 1024 and adds
// 576 to the error.
Block encode_block(const int16_t* s, int h1, int h2, int filter, int shift) {
    Block b{};
    for (int i = 0; i < 28; ++i) {
        // Adding 32 before the shift rounds to the nearest whole: with filter 1, h1 = 100 and h2 =
        // 0, 6032 >> 6 is 94.
        const int predicted = (h1 * kFilters[filter][0] + h2 * kFilters[filter][1] + 32) >> 6;
        const int residual = s[i] - predicted;
        // The decoder takes (nibble << 12) >> shift, so nibble = residual << shift >> 12, rounded.
        int n = int(std::lround(double(residual) * double(1 << shift) / 4096.0));
        // A residual too large for the shift saturates here. The loss goes into error, which
        // steers the search towards a smaller shift.
        n = std::clamp(n, -8, 7);
        const int decoded = clamp16(((n << 12) >> shift) + predicted);
        b.error += double(decoded - s[i]) * double(decoded - s[i]);
        b.nibbles[i] = uint8_t(n & 15);
        h2 = h1;
        h1 = decoded;
    }
    b.h1 = h1;
    b.h2 = h2;
    return b;
}

// A sample of an instrument at 8287 Hz (period 428), pitched at middle C.
std::vector<int16_t> synthesise(const std::string& kind, double seconds, uint32_t& seed) {
    constexpr double kRate = 7093789.0 / 856.0, kC = 261.6256, kPi = 3.14159265358979;
    const int n = int(seconds * kRate);
    // At least one full block: 0.001 seconds would be 8 samples and is raised to 28, all of them
    // computed by the loop.
    std::vector<int16_t> out(size_t(std::max(n, 28)));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate, ph = 2 * kPi * kC * t;
        double v = 0;
        if (kind == "bell") {
            // Dividing by the sum of the harmonics' weights, 1 + 0.5 + 0.25, keeps v within -1 to
            // 1. The scaling to 24000 below depends on that to fit 16 bits.
            v = (std::sin(ph) + 0.5 * std::sin(2.0 * ph) + 0.25 * std::sin(3.0 * ph)) * std::exp(-3.0 * t) / 1.75;
        } else if (kind == "pluck") {
            v = (std::sin(ph) + 0.3 * std::sin(3.0 * ph)) * std::exp(-6.0 * t) / 1.3;
        } else if (kind == "bass") {
            const double saw = 2.0 * (kC * t - std::floor(kC * t + 0.5));
            v = (0.6 * saw + 0.4 * std::sin(ph)) * std::exp(-2.5 * t);
        } else if (kind == "pad") {
            const double tri = 2.0 * std::fabs(2.0 * (kC * t - std::floor(kC * t + 0.5))) - 1.0;
            // The level rises linearly over the first eighth of a second while the decay already
            // runs.
            v = tri * std::min(1.0, t * 8.0) * std::exp(-1.0 * t);
        } else {  // hat: a short burst of noise
            // The caller owns the seed, so successive hats get different noise, yet the same
            // description gives the same bytes on each build.
            seed = seed * 1103515245u + 12345u;
            v = (double((seed >> 16) & 0x7FFF) / 16384.0 - 1.0) * std::exp(-60.0 * t);
        }
        out[i] = int16_t(std::lround(v * 24000.0));
    }
    return out;
}

// Period 0 stands for no note. C-2 is index 12, period 428; A#3 is index 34, the highest accepted.
bool parse_note(const std::string& s, uint16_t& period) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (s == "---") {
        period = 0;
        return true;
    }
    if (s.size() != 3 || s[2] < '1' || s[2] > '3') return false;
    for (int i = 0; i < 12; ++i) {
        // The player looks a period up among the first 35 entries only: B-3 would not be found.
        if (s.compare(0, 2, names[i]) == 0 && (s[2] - '1') * 12 + i < 35) {
            period = kMmPeriods[(s[2] - '1') * 12 + i];
            return true;
        }
    }
    return false;
}

}  // namespace

// Tries all 65 pairs of filter and shift on each block and keeps the one with the least squared
// error. The winner's history feeds the next block, so blocks must be encoded in order. Empty
// input yields just the silence block.
std::vector<uint8_t> mm_adpcm_encode(const std::vector<int16_t>& pcm) {
    std::vector<int16_t> s = pcm;
    // Pads with zeros to whole blocks: 30 samples become 56.
    s.resize((s.size() + 27) / 28 * 28, 0);
    std::vector<uint8_t> out;
    int h1 = 0, h2 = 0;
    for (size_t at = 0; at < s.size(); at += 28) {
        Block best{};
        int best_f = 0, best_s = 0;
        best.error = -1;
        for (int f = 0; f < 5; ++f) {
            for (int sh = 0; sh <= 12; ++sh) {
                const Block b = encode_block(&s[at], h1, h2, f, sh);
                // An error is never negative, so -1 marks that nothing has been tried yet. Ties
                // keep the earlier pair, so an all-zero block after zero history stays at filter
                // 0, shift 0.
                if (best.error < 0 || b.error < best.error) best = b, best_f = f, best_s = sh;
            }
        }
        out.push_back(uint8_t(best_f << 4 | best_s));
        out.push_back(0);
        // The earlier sample goes in the low nibble. These 14 bytes and the two before them make
        // the 16-byte block.
        for (int i = 0; i < 28; i += 2) out.push_back(uint8_t(best.nibbles[i] | best.nibbles[i + 1] << 4));
        h1 = best.h1;
        h2 = best.h2;
    }
    // The silence block: loop start, end and repeat, so the voice stays there, quiet.
    out.push_back(0);
    out.push_back(0x07);
    out.insert(out.end(), 14, 0);
    return out;
}

// Mirrors encode_block's arithmetic, so its output matches the values the encoder predicted from.
// Trailing bytes short of a block are ignored.
std::vector<int16_t> mm_adpcm_decode(const std::vector<uint8_t>& adpcm) {
    std::vector<int16_t> out;
    int h1 = 0, h2 = 0;
    for (size_t at = 0; at + 16 <= adpcm.size(); at += 16) {
        // The field can hold up to 7 but there are five filters, so higher values use the last one
        // and stay inside kFilters.
        const int shift = adpcm[at] & 15, filter = std::min(4, adpcm[at] >> 4 & 7);
        for (int i = 0; i < 28; ++i) {
            const int nib = (adpcm[at + 2 + i / 2] >> (4 * (i & 1))) & 15;
            // Sign-extends the nibble: 13 becomes 0xD000, which is -12288 as 16 bits, and then -3.
            const int n = int16_t(uint16_t(nib << 12)) >> 12;
            const int v = clamp16(((n << 12) >> shift) + ((h1 * kFilters[filter][0] + h2 * kFilters[filter][1] + 32) >> 6));
            out.push_back(int16_t(v));
            h2 = h1;
            h1 = v;
        }
        // Tested after the block is decoded, so the silence block's 28 zeros are part of the
        // result.
        if (adpcm[at + 1] & 1) break;
    }
    return out;
}

// Parses line by line into a header, sample data and pattern grids, then joins them in that order.
// Statements depend on earlier ones: channels before patterns, and a sample before the rows that
// use it. Callers must go by the return value, since a module over the size limit is still left in
// module.
bool mm_build(const std::string& text, std::vector<uint8_t>& module, std::string& err) {
    // 20 title bytes, 31 sample headers of 30 bytes, the song length at 950, the order at 952 and
    // the signature at 1080 make 1084. Bytes not written later stay 0.
    std::vector<uint8_t> header(1084, 0);
    std::vector<std::vector<uint8_t>> samples(31);
    std::map<int, std::vector<uint8_t>> patterns;
    std::vector<int> order;
    int channels = 0, current = -1, line_no = 0;
    uint32_t seed = 1;
    std::istringstream in(text);
    std::string line;
    auto fail = [&](const std::string& why) {
        err = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++line_no;
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word) || word[0] == '#') continue;  // '#' is also a sharp inside a row
        if (word == "title") {
            std::string t;
            std::getline(ls >> std::ws, t);
            if (t.size() > 20) return fail("a title of more than 20 characters");
            std::copy(t.begin(), t.end(), header.begin());
        } else if (word == "channels") {
            if (!(ls >> channels) || channels < 1 || channels > kMmMaxChannels) return fail("channels must be 1 to 9");
        } else if (word == "sample") {
            int n = 0, volume = 0;
            double seconds = 0;
            std::string kind;
            if (!(ls >> n >> kind >> seconds >> volume) || n < 1 || n > 31) return fail("sample N KIND SECONDS VOLUME");
            if (kind != "bell" && kind != "pluck" && kind != "bass" && kind != "pad" && kind != "hat")
                return fail("unknown instrument " + kind);
            if (seconds <= 0 || seconds > 3 || volume < 0 || volume > 64) return fail("a length of 0 to 3 seconds and a volume of 0 to 64");
            samples[size_t(n - 1)] = mm_adpcm_encode(synthesise(kind, seconds, seed));
            const size_t length = samples[size_t(n - 1)].size();
            if (length > 0xFFFF) return fail("a sample longer than 65535 bytes");
            const size_t h = 20 + 30 * size_t(n - 1);
            std::snprintf(reinterpret_cast<char*>(&header[h]), 22, "%s", kind.c_str());
            // Length in bytes, high byte first. Three seconds make 24861 samples, 888 blocks and
            // the silence block: 14224 bytes, stored as 0x37, 0x90.
            header[h + 22] = uint8_t(length >> 8);
            header[h + 23] = uint8_t(length);
            header[h + 25] = uint8_t(volume);
        } else if (word == "order") {
            int p;
            while (ls >> p) {
                if (p < 0 || p > 63) return fail("a pattern number above 63");
                // Several order lines add up to one list, and the limit of 128 applies to the
                // total.
                order.push_back(p);
            }
            if (order.empty() || order.size() > 128) return fail("1 to 128 order positions");
        } else if (word == "pattern") {
            if (channels == 0) return fail("channels must come before the patterns");
            if (!(ls >> current) || current < 0 || current > 63) return fail("pattern 0..63");
            // Naming a pattern again clears the rows it had.
            patterns[current].assign(size_t(64 * channels * 4), 0);
        } else {
            if (current < 0) return fail("a row outside a pattern");
            char* end = nullptr;
            // Any first word that is no keyword ends up here, so a misspelt keyword is reported as
            // a bad row number. Base 10 is explicit, so 08 is row 8 and not a faulty octal.
            const long row = std::strtol(word.c_str(), &end, 10);
            if (*end || row < 0 || row > 63) return fail("a row number of 0 to 63");
            std::string rest;
            std::getline(ls, rest);
            std::vector<std::string> cells;
            std::istringstream cs(rest);
            std::string cell;
            while (std::getline(cs, cell, '|')) {
                cell.erase(0, cell.find_first_not_of(" \t"));
                // For a blank cell find_last_not_of returns npos, and npos + 1 wraps to 0, leaving
                // an empty string. That then fails as a bad note, so an empty cell has to be
                // written as a dot.
                cell.erase(cell.find_last_not_of(" \t") + 1);
                cells.push_back(cell);
            }
            if (int(cells.size()) != channels) return fail("a row needs one cell per channel");
            for (int c = 0; c < channels; ++c) {
                const std::string& s = cells[size_t(c)];
                uint16_t period = 0;
                int sample = 0, effect = 0;
                if (s != ".") {
                    const size_t slash = s.find('/'), colon = s.find(':');
                    // npos is the largest size_t, so min picks whichever separator is present, or
                    // the whole cell. C-2:3/C20 splits into note C-2, sample 3 and effect 0xC20.
                    if (!parse_note(s.substr(0, std::min(colon, slash)), period)) return fail("a bad note in " + s);
                    if (colon != std::string::npos) sample = std::atoi(s.c_str() + colon + 1);
                    if (slash != std::string::npos) effect = int(std::strtol(s.c_str() + slash + 1, nullptr, 16));
                    if (sample < 0 || sample > 31 || (sample && samples[size_t(sample - 1)].empty()))
                        return fail("an undefined sample in " + s);
                    if (effect < 0 || effect > 0xFFF) return fail("a bad effect in " + s);
                    // A speed or tempo of 0 and a retrigger every 0 ticks would stop the player.
                    if ((effect & 0xF00) == 0xF00 && (effect & 0xFF) == 0) return fail("a speed of 0 in " + s);
                    if ((effect & 0xFF0) == 0xE90) return fail("a retrigger every 0 ticks in " + s);
                }
                uint8_t* out = &patterns[current][size_t((row * channels + c) * 4)];
                // The sample number is split around the 12-bit period: sample 18, period 428 and
                // effect 0xC20 give 0x11, 0xAC, 0x2C, 0x20.
                out[0] = uint8_t((sample & 0xF0) | (period >> 8));
                out[1] = uint8_t(period);
                out[2] = uint8_t((sample & 15) << 4 | (effect >> 8));
                out[3] = uint8_t(effect);
            }
        }
    }
    if (channels == 0 || order.empty()) return fail("a module needs channels and an order");
    int highest = 0;
    for (int p : order) {
        // count is used because operator[] would insert the missing pattern.
        if (!patterns.count(p)) return fail("the order names pattern " + std::to_string(p) + ", which is not given");
        highest = std::max(highest, p);
    }
    header[950] = uint8_t(order.size());
    std::copy(order.begin(), order.end(), header.begin() + 952);
    header[1080] = 'H', header[1081] = 'I', header[1082] = 'T', header[1083] = uint8_t('0' + channels);
    module = header;
    // The order refers to patterns by position, so gaps are filled with empty ones: an order of 0
    // and 2 writes patterns 0, 1 and 2. Patterns above the highest one ordered are left out.
    for (int p = 0; p <= highest; ++p) {
        const auto it = patterns.find(p);
        const std::vector<uint8_t> empty(size_t(64 * channels * 4), 0);
        const std::vector<uint8_t>& rows = it == patterns.end() ? empty : it->second;
        module.insert(module.end(), rows.begin(), rows.end());
    }
    // Samples follow in number order without gaps. Undefined ones add no bytes, in step with the
    // length of 0 in their headers.
    for (const auto& s : samples) module.insert(module.end(), s.begin(), s.end());
    if (module.size() > kMmMaxBytes) {
        err = "the module takes " + std::to_string(module.size()) + " bytes, more than its room of " +
              std::to_string(kMmMaxBytes);
        return false;
    }
    return true;
}
