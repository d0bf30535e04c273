// SPDX-License-Identifier: MIT
#include "daemon.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "handlers.h"

namespace simulator {
namespace {

// A registration value names its client: the client's process id plus 1000.
bool client_alive(int32_t client) {
    constexpr int32_t kOffset = 1000;
    // Signal 0 only tests whether the process exists, and EPERM means it does but may not be
    // signalled. Value 5321 asks about process 4321. The first test keeps the id positive, since
    // kill treats 0 and negative ids as process groups.
    return client > kOffset && (kill(client - kOffset, 0) == 0 || errno == EPERM);
}

DaemonMessage track_change_event(const Status& status) {
    DaemonMessage event{};
    event.code = kTrackChangeEvent;
    event.status = DAEMON_STATUS_OK;
    event.param1 = status.list;
    event.param2 = status.track;
    return event;
}

}  // namespace

Player& Call::player() const { return daemon.player(); }
const Catalogue& Call::catalogue() const { return daemon.catalogue(); }

std::string Call::text() const {
    char text[DAEMON_TEXT_SIZE];
    message_take_text(&request, text);
    return text;
}

Reply Call::with_status(int32_t status) const {
    DaemonMessage reply{};
    reply.code = request.code;
    reply.status = status;
    return reply;
}

Reply Call::value(int32_t DaemonMessage::*field, int64_t number) const {
    Reply reply = ok();
    (*reply).*field = static_cast<int32_t>(number);
    return reply;
}

Reply Call::text_reply(std::string_view text) const {
    Reply reply = ok();
    // A view need not end in NUL, so the cut text is copied into a string for c_str(); one byte is
    // left for the NUL.
    const std::string bounded(text.substr(0, DAEMON_TEXT_SIZE - 1));
    message_put_text(&*reply, bounded.c_str());
    return reply;
}

DaemonMessage status_record(const Status& status) {
    DaemonMessage record{};
    record.code = REQ_GET_STATUS;
    record.status = DAEMON_STATUS_OK;
    record.param0 = static_cast<int32_t>(status.state);
    record.param1 = status.list;
    record.param2 = status.track;
    record.param3 = status.position;
    message_put_text(&record, status.path.c_str());
    return record;
}

// The player is built from the member catalogue_, since the parameter has been moved from by then.
// This relies on catalogue_ being declared before player_.
Daemon::Daemon(Catalogue catalogue, const Clock& clock, uint32_t seed)
    : catalogue_(std::move(catalogue)), clock_(clock), player_(catalogue_, clock, seed) {
    reported_changes_ = player_.changes();
}

int Daemon::open_session() {
    sessions_.emplace(next_session_, Session{});
    return next_session_++;
}

void Daemon::close_session(int session) {
    // The session goes first, so that its own registration no longer counts as connected in the
    // check that follows.
    sessions_.erase(session);
    forget_gone_clients();
}

// A client that sent 80 stays quiet across its reconnections; once no
// connection is registered as it and its process has ended, it is forgotten.
void Daemon::forget_gone_clients() {
    std::set<int32_t> connected;
    for (const auto& [id, session] : sessions_) connected.insert(session.client);
    std::erase_if(quiet_17_clients_, [&](int32_t client) {
        return !connected.contains(client) && !client_alive(client);
    });
}

Reply Daemon::handle(int session, const DaemonMessage& request) {
    // at() throws std::out_of_range for a session that is not open.
    const Call call{*this, sessions_.at(session), request};
    const Handler handler = handler_for(request.code);
    return handler ? handler(call) : call.with_status(kUnknownRequest);
}

std::vector<Outgoing> Daemon::take_pushes() {
    std::vector<Outgoing> out = std::move(blocks_);
    // A moved-from vector has no promised contents; clearing it ensures that no block is sent
    // twice.
    blocks_.clear();
    const Status status = player_.status();
    const int64_t now = clock_.now_ms();
    const bool changed = player_.changes() != reported_changes_;
    reported_changes_ = player_.changes();
    for (auto& [id, session] : sessions_) {
        if (!session.reports) continue;
        // A change goes out at once to each reporting session, in any state. Otherwise a report
        // needs a playing track and a period that has run out.
        if (!changed && (status.state != PlayState::playing || now < session.next_report_ms))
            continue;
        // A report caused by a change restarts the period too: sent at 5400, it puts the next one
        // at 6400.
        session.next_report_ms = now + kReportPeriodMs;
        out.push_back({id, status_record(status)});
    }
    const std::pair<int, int> item{status.list, status.track};
    // The item is noted even when no session wants track events, so one that asks later is not
    // told of an old change.
    if (item != reported_item_) {
        reported_item_ = item;
        push_to(&Session::track_events, track_change_event(status), out);
    }
    return out;
}

int64_t Daemon::ms_until_due() const {
    if (!blocks_.empty()) return 0;
    int64_t due = player_.ms_until_item_end();
    // A negative time from the player is passed on before the report times are considered.
    if (due < 0) return due;
    for (const auto& [id, session] : sessions_) {
        if (session.reports) due = std::min(due, session.next_report_ms - clock_.now_ms());
    }
    // An overdue report gives a negative difference, which must become 0 because a negative result
    // means that nothing is due.
    return std::max<int64_t>(due, 0);
}

void Daemon::switch_reports(Session& session, bool on) {
    session.reports = on;
    session.next_report_ms = clock_.now_ms() + kReportPeriodMs;
}

bool Daemon::replies_to_17(const Session& session) const {
    // The session's own flag counts only before registration. Afterwards the client's value
    // decides, so all connections registered with it share one answer.
    if (session.client == 0) return !session.quiet_17;
    return !quiet_17_clients_.contains(session.client);
}

void Daemon::silence_17(Session& session) {
    if (session.client == 0) {
        session.quiet_17 = true;
    } else {
        quiet_17_clients_.insert(session.client);
    }
}

bool Daemon::deliver_block(int32_t tag, const DaemonMessage& block) {
    bool delivered = false;
    for (const auto& [id, session] : sessions_) {
        if (!session.fourth_tags.contains(tag)) continue;
        // The record starts zeroed and takes over only param0, param2 and the full text, including
        // bytes after a NUL. It waits in blocks_ for take_pushes, and ms_until_due returns 0
        // meanwhile.
        DaemonMessage record{};
        record.code = REQ_FOURTH_SEND;
        record.status = DAEMON_STATUS_OK;
        record.param0 = block.param0;
        record.param2 = block.param2;
        std::memcpy(record.text, block.text, DAEMON_TEXT_SIZE);
        blocks_.push_back({id, record});
        delivered = true;
    }
    return delivered;
}

void Daemon::push_to(bool Session::*wants, const DaemonMessage& record,
                     std::vector<Outgoing>& out) {
    for (const auto& [id, session] : sessions_) {
        if (session.*wants) out.push_back({id, record});
    }
}

}  // namespace simulator
