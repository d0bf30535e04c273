// SPDX-License-Identifier: MIT
#include "daemon_watch.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "output.h"
#include "reply.h"
#include "serial_line/line_texts.h"
#include "tolvanex/daemon_client.h"

namespace bridge {
namespace {

int (*error_framing)() = nullptr;

void on_reply_timeout() {
    char why[256];
    write_formatted(STDERR_FILENO, "tolvanex: %s; starting afresh\n",
                    tolvanex_describe_failure(why, sizeof why));
    give_up_on_daemon(error_framing(), kExitStoppedAnswering);
}

}  // namespace

std::optional<int> reply_timeout_from(const char* value) {
    if (!value) return 0;
    long long milliseconds = 0;
    for (const char c : std::string_view(value)) {
        if (c < '0' || c > '9') return std::nullopt;
        milliseconds = milliseconds * 10 + (c - '0');
        // Checked after each digit, so the sum cannot overflow however long the value is:
        // 2147483647 passes, 2147483648 is refused.
        if (milliseconds > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(milliseconds);
}

void watch_daemon_replies(int (*framing)()) {
    const char* value = std::getenv(kReplyTimeoutVariable);
    const std::optional<int> limit = reply_timeout_from(value);
    if (!limit) {
        // `value` is not null here, since an unset variable gives 0 rather than no value.
        write_formatted(STDERR_FILENO,
                        "tolvanex: %s=%.40s is not a number of milliseconds; no reply timeout\n",
                        kReplyTimeoutVariable, value);
        return;
    }
    if (*limit == 0) return;
    error_framing = framing;
    tolvanex_set_timeout(*limit);
    tolvanex_on_timeout(on_reply_timeout);
}

void give_up_on_daemon(int framing, DaemonExit status) {
    reply_printf(framing, "%s", TOLVANEX_CONNECTION_ERROR);
    sleep(5);
    std::exit(status);
}

}  // namespace bridge
