// A writer killed at a random moment (see killed_writer.h).
#include "tests/support/killed_writer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

bool run_writer_killed_at_random(std::mt19937& rng, int min_writes, int max_writes, int max_delay_us,
                                 const std::function<bool(int)>& write_once) {
    // The child sends its notes through this pipe, one byte before each call. With `writes` = 3,
    // the third byte shows that calls 0 and 1 have returned and call 2 is about to begin.
    int progress[2];
    if (pipe(progress) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(progress[0]);
        for (int n = 0;; ++n) {
            const char note = 1;
            if (write(progress[1], &note, 1) != 1 || !write_once(n)) _exit(0);
        }
    }
    // Without this close the parent would hold a write end itself, and its read would block
    // forever, not report end of file, once a child that ended on its own stopped sending.
    close(progress[1]);
    const int writes = std::uniform_int_distribution<int>(min_writes, max_writes)(rng);
    bool begun = true;
    char note;
    for (int i = 0; i < writes && begun; ++i) begun = read(progress[0], &note, 1) == 1;
    if (begun && max_delay_us > 0) {
        const int delay = std::uniform_int_distribution<int>(0, max_delay_us)(rng);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }
    // A child that has already ended stays a zombie until waitpid, so its pid cannot have passed
    // to another process; its status then shows a plain exit.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
