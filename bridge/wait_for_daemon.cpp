// SPDX-License-Identifier: MIT
// wait-for-daemon SECONDS [SOCKET]: waits until a daemon answers on its socket
// (the build's own path, or SOCKET): a connection accepted by a listener the
// bridge would trust, judged by the same client library. For the unit's wait
// before a start: a file of any age or owner at the path, a socket nobody
// listens on and a listener of an untrusted user are all "no daemon".
// Exit status 0 once one answers, 1 when SECONDS pass first, 2 for wrong
// arguments.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "tolvanex/daemon_client.h"

namespace {

constexpr int kMaxSeconds = 3600;
constexpr long kStepNs = 250000000;  // a try every quarter of a second
constexpr int kStepsPerSecond = 4;

// SECONDS as a whole number from 0 to kMaxSeconds; -1 otherwise.
int seconds_from(const char* text) {
    int seconds = 0;
    if (!*text) return -1;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        seconds = seconds * 10 + (*c - '0');
        if (seconds > kMaxSeconds) return -1;
    }
    return seconds;
}

bool daemon_answers() {
    const int fd = tolvanex_open_channel();
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc == 2 || argc == 3 ? seconds_from(argv[1]) : -1;
    if (seconds < 0 || (argc == 3 && !tolvanex_set_daemon_socket(argv[2]))) {
        dprintf(STDERR_FILENO, "usage: wait-for-daemon SECONDS(0-%d) [SOCKET]\n", kMaxSeconds);
        return 2;
    }
    for (int step = 0;; ++step) {
        if (daemon_answers()) return 0;
        if (step >= seconds * kStepsPerSecond) break;
        const timespec pause{0, kStepNs};
        nanosleep(&pause, nullptr);
    }
    char why[256];
    dprintf(STDERR_FILENO, "tolvanex: no daemon answered within %d s: %s\n", seconds,
            tolvanex_describe_open_failure(why, sizeof why));
    return 1;
}
