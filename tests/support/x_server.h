// x_server.h — an X server of a test's own (Xvfb) for as long as the object lives, for tests whose
// programs must keep a display while other programs come and go, or lose it on purpose. Header
// only. The server writes its display number into an unnamed file of the test's (-displayfd),
// which is read until the number is there or the server has ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class XServer {
public:
    // `screen` as Xvfb takes it ("1280x800x24"). display() is empty when no server came up within
    // ten seconds (no Xvfb program, say).
    explicit XServer(const std::string& screen) {
        char name[] = "/tmp/vessik-xserver-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        unlink(name);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string arg = std::to_string(fd);
            execlp("Xvfb", "Xvfb", "-displayfd", arg.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; pid_ > 0 && i < 200 && display_.empty(); ++i) {
            char buf[16] = {};
            if (pread(fd, buf, sizeof buf - 1, 0) > 0 && std::string(buf).find('\n') != std::string::npos)
                display_ = ":" + std::to_string(std::atoi(buf));
            else if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    // Ends the server now: every window on it goes.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};
