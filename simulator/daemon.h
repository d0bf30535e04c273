// SPDX-License-Identifier: MIT
// The simulated daemon without its sockets: sessions (one per connection),
// the request handlers, and the records it pushes unasked. The connection
// loop feeds it whole request records and sends what it hands back.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "clock.h"
#include "player.h"
#include "tolvanex/daemon_message.h"

namespace simulator {

// Reply statuses besides DAEMON_STATUS_OK.
constexpr int32_t kNotFound = 101;        // no such list, track, file or name
constexpr int32_t kRefused = 102;         // not possible now, or a value out of range
constexpr int32_t kUnknownRequest = 103;  // a code the daemon does not serve

// While playing, each connection that asked for status reports gets one this
// often, the first one period after asking; changes are reported at once.
constexpr int64_t kReportPeriodMs = 1000;

// Code of the records pushed on connections that asked for track changes (request 83).
constexpr int32_t kTrackChangeEvent = 20;

constexpr std::string_view kRevision = "zuzov-sim 1.0 (simulated player)";

// What the daemon knows about one connection.
struct Session {
    int32_t client = 0;             // registration value (request 32), 0 before it
    bool reports = false;           // status reports pushed (request 12)
    int64_t next_report_ms = 0;     // the next report due while playing
    bool track_events = false;      // track changes pushed (request 83)
    bool quiet_17 = false;          // request 80 accepted before registration
    std::set<int32_t> fourth_tags;  // data blocks with these tags arrive here (request 33)
};

struct Outgoing {
    int session;
    DaemonMessage record;
};

using Reply = std::optional<DaemonMessage>;  // empty: the request gets no reply

class Daemon;

// One request being served, with the shapes its reply can take.
struct Call {
    Daemon& daemon;
    Session& session;
    const DaemonMessage& request;

    Player& player() const;
    const Catalogue& catalogue() const;
    std::string text() const;  // the request's text, by the text rule

    Reply ok() const { return with_status(DAEMON_STATUS_OK); }
    Reply with_status(int32_t status) const;
    Reply done(bool success, int32_t failure = kRefused) const {
        return with_status(success ? DAEMON_STATUS_OK : failure);
    }
    Reply value(int32_t DaemonMessage::*field, int64_t number) const;
    Reply text_reply(std::string_view text) const;
};

class Daemon {
  public:
    Daemon(Catalogue catalogue, const Clock& clock, uint32_t seed);

    // Sessions are numbered from 0 in the order opened. Closing one forgets all it
    // held: its registration, its tags, and a silenced client that has gone.
    int open_session();
    void close_session(int session);
    Reply handle(int session, const DaemonMessage& request);

    // Status reports, track changes and data blocks due now, in sending order.
    std::vector<Outgoing> take_pushes();
    // How long nothing new can be due, in milliseconds; -1 until the next request.
    int64_t ms_until_due() const;

    // State the handlers share.
    Player& player() { return player_; }
    const Catalogue& catalogue() const { return catalogue_; }
    std::array<std::string, 2>& display() { return display_; }
    void switch_reports(Session& session, bool on);
    bool replies_to_17(const Session& session) const;
    void silence_17(Session& session);
    // Hands a data block to every connection holding `tag`; false when none does.
    bool deliver_block(int32_t tag, const DaemonMessage& block);

  private:
    void push_to(bool Session::*wants, const DaemonMessage& record, std::vector<Outgoing>& out);
    void forget_gone_clients();

    Catalogue catalogue_;
    const Clock& clock_;
    Player player_;
    std::array<std::string, 2> display_;  // texts of requests 19 and 57
    std::set<int32_t> quiet_17_clients_;  // registration values that sent request 80, while
                                          // connected or their process lives
    std::map<int, Session> sessions_;
    int next_session_ = 0;
    std::vector<Outgoing> blocks_;
    uint64_t reported_changes_ = 0;
    std::pair<int, int> reported_item_{0, 0};
};

// The status record: code 8, the state in param0, list, track and position in
// param1 to param3, the current file's path in text.
DaemonMessage status_record(const Status& status);

}  // namespace simulator
