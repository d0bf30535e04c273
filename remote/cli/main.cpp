// SPDX-License-Identifier: MIT
// tolvanex-remote: plays the remote device of a TOLVANEX bridge. See --help.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "line.h"
#include "options.h"
#include "session.h"
#include "typed_commands.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int complain(const std::string& message, int status) {
    static_cast<void>(std::fprintf(stderr, "tolvanex-remote: %s\n", message.c_str()));
    return status;
}

// A command the bridge would not read as one line: a line end inside it, or
// more than it reads at once.
std::string unfit(const std::string& command) {
    if (command.find_first_of("\r\n") != std::string::npos) return "a line end inside a command";
    if (command.size() > remote::kMaxCommandLength) {
        return "a command longer than " + std::to_string(remote::kMaxCommandLength) + " characters";
    }
    return "";
}

// Sends every command in turn. Piped or given, the first that fails ends the
// session; typed by hand (`typed`), its failure is shown, a command sent is
// kept in the history, and the next is read.
template <typename NextCommand>
int serve_all(remote::Session& session, NextCommand next, remote::TypedCommands* typed) {
    std::string command;
    int status = 0;
    while (next(command)) {
        if (const std::string why = unfit(command); !why.empty()) {
            status = complain(why + ": " + command.substr(0, 40), kExitUsage);
        } else {
            if (typed) typed->remember(command);
            if (!session.serve(command)) {
                status = complain(session.error(), kExitFailed);
                if (session.line_closed()) return status;
            }
        }
        if (status != 0 && !typed) return status;
    }
    return session.lost_replies() ? kExitFailed : status;
}

// Why a banner did not come, and what to try.
std::string banner_hint(const remote::Options& options) {
    if (options.run.empty()) {
        return " (a bridge that is already running sent its banner when it started: leave out "
               "--banner)";
    }
    return " (does the command start the bridge on its standard input and output? --no-banner "
           "skips the wait)";
}

int run_session(const remote::Options& options, const remote::Line& line) {
    remote::Session session(line, options.framing, options.timeout, options.hex,
                            options.wait_for_banner);
    if (options.wait_for_banner && !session.wait_for_banner()) {
        const std::string hint = session.heard_nothing() ? banner_hint(options) : "";
        return complain(session.error() + hint, kExitFailed);
    }
    if (!options.commands.empty()) {
        size_t next = 0;
        return serve_all(
            session,
            [&](std::string& command) {
                if (next == options.commands.size()) return false;
                command = options.commands[next++];
                return true;
            },
            nullptr);
    }
    if (isatty(STDIN_FILENO)) {
        remote::TypedCommands typed(remote::default_history_file());
        return serve_all(
            session, [&](std::string& command) { return typed.next(command); }, &typed);
    }
    return serve_all(
        session,
        [](std::string& command) {
            if (!std::getline(std::cin, command)) return false;
            if (!command.empty() && command.back() == '\r') command.pop_back();
            return true;
        },
        nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const remote::Parsed parsed = remote::parse_options(argc, argv);
    const remote::Options& options = parsed.options;
    if (!parsed.error.empty()) return complain(parsed.error, kExitUsage);
    if (options.help) return std::fputs(remote::help_text().c_str(), stdout) < 0 ? kExitFailed : 0;
    if (options.version) return std::fputs(remote::kVersion, stdout) < 0 ? kExitFailed : 0;

    // All given commands are checked before the line is opened, so a bad third one is refused
    // before the first two are sent.
    for (const std::string& command : options.commands) {
        if (const std::string why = unfit(command); !why.empty()) {
            return complain(why + ": " + command.substr(0, 40), kExitUsage);
        }
    }
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of killing the
    // process, so line.finish is still reached.
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
    // Old input is flushed only when no banner is awaited; the flush could otherwise discard the
    // banner itself.
    remote::Line line = options.run.empty() ? remote::Line::device(options.device, options.speed,
                                                                   !options.wait_for_banner)
                                            : remote::Line::run(options.run);
    if (!line.open()) return complain(line.error(), kExitFailed);
    const int status = run_session(options, line);
    // After success a started program gets up to the timeout to read what was sent; after a
    // failure it is ended without waiting.
    const std::string ended =
        line.finish(status == 0 ? options.timeout : std::chrono::milliseconds(0));
    // A program that ended by itself counts as a failure even when every command went through; for
    // a device the text is empty.
    if (status == 0 && !ended.empty()) {
        return complain("the program ended during the session (" + ended + ")", kExitFailed);
    }
    return status;
}
