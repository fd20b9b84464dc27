// twin.h — the determinism check: a machine run twice from one save of the one memory-to-memory
// path (on from the machine the save was taken of, then from the save put back), the same pad
// presses in both runs, its state hashed section by section after every frame; the first frame and
// section where the two runs part name the drift. Machines: a test disc booted
// from reset on the built-in BIOS (its guest on a fiber, each frame ending at the interrupt check's
// safe point as in a netplay match, where any PC resumes), and a guest program on the bare machine
// (tests/state/churn_machine.h). Each check runs in a process forked for it, so that one process
// can check many discs and a disc that stops or traps ends only its own child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twin {

// A stand-in for a source of non-determinism, called after each frame of each run (run 0 or 1).
using Plant = void (*)(int run, uint32_t frame);

struct Request {
    std::string disc;     // an ISO booted through the built-in BIOS, or
    std::string program;  // a guest program image run on the bare machine,
    std::string drive;    // with this disc in its drive (none when empty)
    uint32_t lead_in = 120;  // frames from reset to the save both runs start from
    uint32_t frames = 300;   // frames of each run
    Plant plant = nullptr;
};

struct Verdict {
    bool ran = false;       // the child reported (false: it failed to boot or died)
    uint32_t frames = 0;    // frames compared (fewer than asked when the guest stopped)
    bool stopped = false;   // the guest's program ended before all frames ran
    int32_t first_frame = -1;  // the first frame whose hashes differ, or -1
    uint32_t tag = 0;          // the first differing section of that frame
    uint64_t state_moves = 0;  // frames whose RAM differed from the frame before's (the guest did something)
    uint32_t media_frames = 0; // frames with a movie or streamed audio playing
    std::string why;           // what failed, when the child did
    std::string text() const;  // "frame N: SECTION differs" or "in step over N frames"
};

Verdict check(const Request& request);

}  // namespace twin
