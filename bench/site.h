// SPDX-License-Identifier: MIT
// A working folder for the test build of the bridge: its settings file and an
// immediate daemon on its socket, both under the names the test build looks
// for in its working folder. Removed when it goes.
#pragma once

#include <memory>
#include <string>

#include "immediate_daemon.h"

namespace bench {

class Site {
  public:
    // The daemon runs on `daemon_cpu` (-1: any).
    Site(int framing, int daemon_cpu);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    bool ready() const { return daemon_ && daemon_->listening(); }
    const std::string& folder() const { return folder_; }
    std::string socket_path() const { return folder_ + "/dozizuze"; }

  private:
    std::string folder_;
    std::unique_ptr<ImmediateDaemon> daemon_;
};

}  // namespace bench
