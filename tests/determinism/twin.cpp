// twin.cpp — the determinism check's two runs (see twin.h).
#include "tests/determinism/twin.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/sio.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"
#include "tests/netplay/net_pads_replay.h"
#include "tests/state/churn_machine.h"

namespace twin {
namespace {

constexpr uint32_t kBios = 0x5EED0171, kEntry = 0x80010000;
constexpr uint32_t kMaxSections = 32;

// ---- The pads ------------------------------------------------------------------------------------

// The pads as the script left them (active-low), on both ports.
uint16_t s_pads[2] = {0xFFFF, 0xFFFF};
void set_pad(int port, uint16_t buttons) {
    s_pads[port] = buttons;
    sio_set_pad_state_slot(port, buttons);
}
void release_pads() {
    set_pad(0, 0xFFFF);
    set_pad(1, 0xFFFF);
}
// Presses and releases on both ports, the same in both runs.
void press(uint32_t frame) {
    if (frame % 40 == 20) set_pad((frame / 40) & 1, uint16_t(~(1u << ((frame / 40) % 16))));
    if (frame % 40 == 35) set_pad((frame / 40) & 1, 0xFFFF);
}

// ---- The machines --------------------------------------------------------------------------------

// What both runs need of a machine: its lead-in, a frame, its context, and the save both runs start
// from, taken and put back the way the machine's own users take and put it back.
class Machine {
public:
    virtual ~Machine() = default;
    // One frame with the pads as they stand; false when the guest's program has ended.
    virtual bool frame() = 0;
    virtual CPUState& cpu() = 0;
    virtual bool save() = 0;
    // The save put back; the guest goes on from it when it runs next.
    virtual bool restore() = 0;
};

// A disc booted from reset on the built-in BIOS with the rollback controller started: the start is
// the controller's snapshot of a tick (taken at the interrupt check's safe point with the resume PC
// it picks), put back through the one path and resynchronised as the controller's load does. Its
// episode policy stays out: a load into a movie is refused by an episode, not by the machine.
class DiscMachine : public Machine {
public:
    bool start(const char* iso, uint32_t lead_in) { return r_.start(int(lead_in), iso, true); }
    bool frame() override { return r_.m.frame(); }
    CPUState& cpu() override { return r_.m.cpu(); }
    bool save() override {
        r_.save(kTick);
        size_t size = 0;
        const uint8_t* blob = hvbe_snap_ring_peek(psx_rb::g_snaps, kTick, &size);
        if (!blob) return false;
        image_.assign(blob, blob + size);
        return true;
    }
    bool restore() override {
        CPUState& cpu = r_.m.cpu();
        if (!machine_save_restore_image(image_.data(), image_.size(), netplay_test::NetPadsMachine::kBios,
                                        netplay_test::NetPadsMachine::kEntry, &cpu, nullptr, 1))
            return false;
        psx_netplay_rb_real_machine()->resync_after_restore(&cpu);
        netplay_test::NetPadsMachine::resume_at(cpu.next_pc);
        return true;
    }

private:
    static constexpr uint32_t kTick = 1000;
    netplay_test::NetPadsReplay r_;
    std::vector<uint8_t> image_;
};

// A guest program on the bare machine, called for one frame at a time (its state lives in RAM); the
// start is a whole save, put back as rewind puts one back.
class ProgramMachine : public Machine {
public:
    bool start(const std::string& program, const std::string& disc, uint32_t lead_in) {
        if (!m_.start(program, disc.empty() ? nullptr : disc.c_str())) return false;
        for (uint32_t f = 0; f < lead_in; ++f) m_.run(1, 0xFFFF);
        return true;
    }
    ~ProgramMachine() override { machine_save_release(&save_); }
    bool frame() override {
        m_.run(1, s_pads[0]);
        return true;
    }
    CPUState& cpu() override { return m_.cpu(); }
    bool save() override { return machine_save_take(&save_, &m_.cpu(), kBios, kEntry, kMachineSaveWhole) != 0; }
    bool restore() override {
        if (!machine_save_restore(&save_, &m_.cpu(), nullptr, 1)) return false;
        machine_image_resync_after_load(&m_.cpu());
        return true;
    }

private:
    churn_machine::ChurnMachine m_;
    MachineSave save_{};
};

// ---- One check, in the child -----------------------------------------------------------------------

struct Report {
    uint32_t ran, frames, stopped, tag, media_frames;
    int32_t first_frame;
    uint64_t state_moves;
    char why[160];
};


struct FrameHashes {
    uint32_t count;
    MachineSaveSectionHash sections[kMaxSections];
};

uint64_t ram_hash(const FrameHashes& h) {
    for (uint32_t i = 0; i < h.count && i < kMaxSections; ++i)
        if (h.sections[i].tag == 2) return h.sections[i].hash;
    return 0;
}

void fail(Report& r, const char* why) { std::snprintf(r.why, sizeof r.why, "%s", why); }

void run_child(const Request& q, Report& r) {
    Machine* m = nullptr;
    static DiscMachine disc;
    static ProgramMachine program;
    if (!q.disc.empty()) {
        if (!disc.start(q.disc.c_str(), q.lead_in)) return fail(r, "the disc did not boot, or its program ended in the lead-in");
        m = &disc;
    } else {
        if (!program.start(q.program, q.drive, q.lead_in)) return fail(r, "the program did not load");
        m = &program;
    }
    MachineSave frame_save{};
    release_pads();
    if (!m->save()) return fail(r, "no save to start from");

    std::vector<FrameHashes> runs[2];
    uint32_t stopped_at[2] = {q.frames, q.frames};
    // The first run goes on from the machine the save was taken of, the second from the save put
    // back: a part the save leaves out, or host state a put-back leaves behind, parts them.
    for (int run = 0; run < 2; ++run) {
        if (run == 1 && !m->restore()) return fail(r, "the save did not go back");
        release_pads();
        runs[run].reserve(q.frames);
        for (uint32_t f = 0; f < q.frames; ++f) {
            press(f);
            if (!m->frame()) {
                stopped_at[run] = f;
                break;
            }
            if (q.plant) q.plant(run, f);
            if (run == 0 && psx_netplay_rb_real_machine()->media_playing()) ++r.media_frames;
            if (!machine_save_take(&frame_save, &m->cpu(), kBios, kEntry, kMachineSaveWhole))
                return fail(r, "a frame's save failed");
            FrameHashes h{};
            h.count = machine_save_section_hashes(&frame_save, h.sections, kMaxSections);
            if (h.count > kMaxSections) return fail(r, "a save with more sections than the check holds");
            runs[run].push_back(h);
        }
        // A program that ended cannot be resumed on its fiber: the second run stops at the first's end.
        if (stopped_at[run] < q.frames) break;
    }
    machine_save_release(&frame_save);

    r.stopped = stopped_at[0] < q.frames;
    const size_t n = runs[1].size() < runs[0].size() ? runs[1].size() : runs[0].size();
    r.frames = uint32_t(n);
    r.first_frame = -1;
    for (size_t f = 0; f < n; ++f) {
        const FrameHashes& a = runs[0][f];
        const FrameHashes& b = runs[1][f];
        for (uint32_t i = 0; r.first_frame < 0 && (i < a.count || i < b.count); ++i) {
            const bool same = i < a.count && i < b.count && a.sections[i].tag == b.sections[i].tag &&
                              a.sections[i].hash == b.sections[i].hash;
            if (!same) {
                r.first_frame = int32_t(f);
                r.tag = i < a.count ? a.sections[i].tag : b.sections[i].tag;
                break;
            }
        }
        // The clock moves every frame; the guest's own work shows in its RAM.
        if (f > 0) r.state_moves += ram_hash(runs[0][f - 1]) != ram_hash(a);
    }
    r.ran = 1;
}

}  // namespace

std::string Verdict::text() const {
    if (!ran) return "no verdict: " + why;
    if (first_frame < 0) return "in step over " + std::to_string(frames) + " frames";
    return "frame " + std::to_string(first_frame) + ": " + machine_save_section_name(tag) + " differs";
}

Verdict check(const Request& q) {
    Verdict v;
    int fds[2];
    if (pipe(fds) != 0) {
        v.why = "no pipe";
        return v;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The machines print as they run; a check's verdict is its report alone.
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(4);
        Report r{};
        run_child(q, r);
        const ssize_t n = write(fds[1], &r, sizeof r);
        _exit(n == ssize_t(sizeof r) ? 0 : 3);
    }
    close(fds[1]);
    Report r{};
    const bool got = pid > 0 && read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!got) {
        v.why = "the check's process ended without a report (status " + std::to_string(status) + ")";
        return v;
    }
    v.ran = r.ran != 0;
    v.why = r.why;
    v.frames = r.frames;
    v.stopped = r.stopped != 0;
    v.first_frame = r.first_frame;
    v.tag = r.tag;
    v.state_moves = r.state_moves;
    v.media_frames = r.media_frames;
    return v;
}

}  // namespace twin
