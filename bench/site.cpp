// SPDX-License-Identifier: MIT
#include "site.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

std::string settings_path(const std::string& folder) { return folder + "/zerizar.ini"; }

bool write_settings(const std::string& folder, int framing) {
    FILE* file = std::fopen(settings_path(folder).c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "serial_port_speed=38400\nserial_protocol_version=%d\n", framing);
    return std::fclose(file) == 0;
}

}  // namespace

Site::Site(int framing, int daemon_cpu) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char name[] = "/tmp/tolvanex-bench-XXXXXX";
    if (!mkdtemp(name)) return;
    folder_ = name;
    if (write_settings(folder_, framing))
        daemon_ = std::make_unique<ImmediateDaemon>(socket_path(), daemon_cpu);
}

Site::~Site() {
    daemon_.reset();  // removes the socket
    if (folder_.empty()) return;
    unlink(settings_path(folder_).c_str());
    // rmdir removes only an empty folder, so this comes last.
    rmdir(folder_.c_str());
}

}  // namespace bench
