// SPDX-License-Identifier: MIT
// zuzov-sim: a simulated player daemon. See --help.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "catalogue.h"
#include "clock.h"
#include "daemon.h"
#include "listener.h"
#include "options.h"
#include "server.h"

namespace {

using namespace simulator;

// A signal handler receives no pointer to data of ours, so the descriptor has to be reachable as a
// global.
int stop_write_fd = -1;

extern "C" void on_stop_signal(int /*signal_number*/) {
    const char byte = 0;
    // write() is one of the few calls allowed in a signal handler; the real shutdown is left to
    // the poll loop.
    [[maybe_unused]] const ssize_t ignored = write(stop_write_fd, &byte, 1);
}

// A pipe that becomes readable when SIGINT or SIGTERM arrives; the poll loop watches it.
UniqueFd stop_signal_pipe() {
    // Non-blocking, so the handler cannot hang on a full pipe. A byte lost that way does no harm,
    // as the pipe is already readable.
    std::optional<os::Pipe> ends = os::make_pipe(O_NONBLOCK);
    if (!ends) throw StartError("cannot create a pipe", kExitStartFailed);
    // This must be set before the handlers are installed, or an early signal would write to
    // descriptor -1.
    stop_write_fd = ends->write.release();  // the handler's, for the life of the program
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    static_cast<void>(sigaction(SIGINT, &action, nullptr));
    static_cast<void>(sigaction(SIGTERM, &action, nullptr));
    // Without this, writing to a connection its peer has closed would end the program; now the
    // write fails with an error instead.
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
    return std::move(ends->read);
}

int serve(const Options& options) {
    Catalogue catalogue =
        options.music.empty() ? builtin_catalogue() : scan_music_folder(options.music);
    // The signals are caught before the socket file exists. One that arrives during start-up waits
    // in the pipe, so the file is still removed below.
    const UniqueFd stop = stop_signal_pipe();
    const UniqueFd listener = listen_on(options.socket);
    // Output errors are of no consequence to serving.
    static_cast<void>(std::printf("zuzov-sim: %d lists, %d tracks, serving on %s\n",
                                  catalogue.list_count(), catalogue.track_count(),
                                  options.socket.c_str()));
    // Output to a pipe or file is buffered, so a program waiting for this line would not see it
    // without the flush.
    static_cast<void>(std::fflush(stdout));

    SteadyClock clock;
    // The catalogue is moved away here, so its counts had to be printed earlier.
    Daemon daemon(std::move(catalogue), clock, options.seed.value_or(std::random_device{}()));
    Server(daemon, listener.get(), stop.get()).run();
    unlink(options.socket.c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            static_cast<void>(std::fputs(kHelp, stdout));
            return kExitOk;
        }
        if (options.version) {
            static_cast<void>(std::fputs("zuzov-sim " TOLVANEX_VERSION "\n", stdout));
            return kExitOk;
        }
        return serve(options);
    } catch (const StartError& error) {
        static_cast<void>(std::fprintf(stderr, "zuzov-sim: %s\n", error.what()));
        return error.exit_status;
    } catch (const std::exception& error) {
        static_cast<void>(std::fprintf(stderr, "zuzov-sim: %s\n", error.what()));
        return kExitStartFailed;
    }
}
