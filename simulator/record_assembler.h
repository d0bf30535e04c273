// Whole records out of the pieces a stream delivers them in.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "tolvanex/daemon_message.h"

namespace simulator {

class RecordAssembler {
  public:
    void feed(std::string_view bytes) { pending_.append(bytes); }
    // Takes the oldest whole record; false while none is complete.
    bool next(DaemonMessage& record) {
        if (pending_.size() < DAEMON_MESSAGE_SIZE) return false;
        std::memcpy(&record, pending_.data(), DAEMON_MESSAGE_SIZE);
        pending_.erase(0, DAEMON_MESSAGE_SIZE);
        return true;
    }
    size_t pending_bytes() const { return pending_.size(); }

  private:
    std::string pending_;
};

}  // namespace simulator
