// SPDX-License-Identifier: MIT
// A daemon that stops answering. Off by default: the bridge waits for every
// reply as long as it takes. With TOLVANEX_REPLY_TIMEOUT_MS=<milliseconds> in
// its environment, a reply that does not come in time ends the bridge much as
// an unreachable daemon does (the connection error reply, a 5-second pause),
// with exit status 2, so that its unit or respawn line starts a fresh one at
// once where an unreachable daemon (status 1) is waited for.
#pragma once

#include <optional>

namespace bridge {

// The bridge's exit statuses, told apart by its unit: only an unreachable
// daemon is worth a back-off.
enum DaemonExit { kExitUnreachable = 1, kExitStoppedAnswering = 2 };

inline constexpr const char* kReplyTimeoutVariable = "TOLVANEX_REPLY_TIMEOUT_MS";

// The time limit a value of the variable asks for: 0 when it is unset, empty
// or 0 (no limit); none when it is not a number of milliseconds that fits an int.
std::optional<int> reply_timeout_from(const char* value);

// Reads the variable and, when it sets a limit, has the client library apply it
// and give up on the daemon as above when it passes; `framing` gives the
// framing of the error reply. A value that is no limit gets one line on
// standard error, and the bridge waits as by default.
void watch_daemon_replies(int (*framing)());

// The connection error reply, a 5-second pause, and the end of the process
// with `status`.
[[noreturn]] void give_up_on_daemon(int framing, DaemonExit status);

}  // namespace bridge
