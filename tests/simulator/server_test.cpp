// SPDX-License-Identifier: MIT
// The connection loop in this process, driven round by round: what one client
// can do to the others and to the daemon's memory.
#include "server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_daemon.h"
#include "listener.h"
#include "temp_dir.h"
#include "test_catalogue.h"

using namespace simulator;
using test_support::describe_difference;
using test_support::make_record;

namespace {

// The same limit in bytes, because queued_bytes counts bytes while the server states its backlog
// in records.
constexpr size_t kBacklogBytes = Server::kBacklogRecords * DAEMON_MESSAGE_SIZE;

// Server and clients share one thread, so nothing is accepted, read or answered until a test runs
// a round. Each test gets a fresh folder, socket, clock and daemon.
class ServerTest : public ::testing::Test {
  protected:
    // A connected client that never blocks.
    UniqueFd client() const {
        UniqueFd fd = connect_to(path);
        // With a blocking descriptor, the recv loop in take_records would wait forever: the server
        // cannot run while this thread sits in recv.
        if (fd) fcntl(fd.get(), F_SETFL, O_NONBLOCK);
        return fd;
    }
    // A failed assertion here leaves only this helper. The calling test goes on, with the failure
    // recorded.
    void rounds(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(server.serve_round(0));
    }
    // Whole records waiting for `fd` now.
    static std::vector<DaemonMessage> take_records(int fd, std::string& partial) {
        char bytes[8192];
        ssize_t n = 0;
        while ((n = recv(fd, bytes, sizeof bytes, 0)) > 0) partial.append(bytes, n);
        // The division drops a cut record: with two and a half records in `partial`, two are
        // returned and the half stays for the next call to complete.
        std::vector<DaemonMessage> records(partial.size() / DAEMON_MESSAGE_SIZE);
        std::memcpy(records.data(), partial.data(), records.size() * DAEMON_MESSAGE_SIZE);
        partial.erase(0, records.size() * DAEMON_MESSAGE_SIZE);
        return records;
    }

    // The order of these members matters: each one uses those above it. They are destroyed in
    // reverse, so the server goes before the descriptors and the daemon it was given.
    test_support::TempDir dir;
    std::string path = dir.file("dozizuze");
    UniqueFd listener = listen_on(path);
    os::Pipe stop = os::make_pipe().value_or(os::Pipe{});
    ManualClock clock;
    Daemon daemon{simulator_test::test_catalogue(), clock, 1};
    Server server{daemon, listener.get(), stop.read.get()};
};

TEST_F(ServerTest, AcceptsEveryWaitingClientInOneRound) {
    std::vector<UniqueFd> clients;
    // A connect succeeds as soon as the connection is in the listening queue, so all 20 wait there
    // before the first round. A server that accepted one connection a round would show 1 here.
    for (int i = 0; i < 20; ++i) clients.push_back(client());
    ASSERT_TRUE(server.serve_round(1000));
    EXPECT_EQ(server.connection_count(), clients.size());
}

// Records sent back to back: one reply per request that has one, in the order
// of the requests; a request without a reply leaves nothing on the wire.
struct StreamCase {
    const char* name;
    std::vector<DaemonMessage> requests;
    std::vector<DaemonMessage> replies;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// Fills in the OK status that a reply carries, so that the rows below show only the code, the
// first value and the text.
DaemonMessage reply(int32_t code, int32_t p0 = 0, const std::string& text = "") {
    return make_record(code, p0, 0, 0, 0, text, DAEMON_STATUS_OK);
}

// Codes 19, 57 and 17 get no reply, so their effect shows only through a later query. In
// Posts19And57 the query 54 gives "c": the second 19 replaces "a", and the 57 in between leaves
// that text alone. In InOrder the 3 answering code 1 is the number of lists in the test catalogue.
const StreamCase kStreams[] = {
    {"InOrder",
     {make_record(3, 0, 1), make_record(3, 0, 2), make_record(1)},
     {reply(3, 0, "Alpha"), reply(3, 0, "Beta"), make_record(1, 0, 3, 0, 0, "", DAEMON_STATUS_OK)}},
    {"Post19",
     {make_record(19, 0, 0, 0, 0, "first line"), make_record(54)},
     {reply(54, 0, "first line")}},
    {"Post57", {make_record(57, 0, 0, 0, 0, "second"), make_record(55)}, {reply(55, 0, "second")}},
    {"Posts19And57",
     {make_record(19, 0, 0, 0, 0, "a"), make_record(57, 0, 0, 0, 0, "b"),
      make_record(19, 0, 0, 0, 0, "c"), make_record(54)},
     {reply(54, 0, "c")}},
    {"Request17After80",
     {make_record(80), make_record(17, 0, 0, 0, 35), make_record(52)},
     {reply(80), reply(52, 35)}},
};

class Streams : public ServerTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(Streams, OneReplyPerAnsweredRequestInOrder) {
    const UniqueFd fd = client();
    const std::vector<DaemonMessage>& requests = GetParam().requests;
    const size_t bytes = requests.size() * DAEMON_MESSAGE_SIZE;
    // One send puts all the requests in the socket together, so the server has to find the record
    // boundaries itself.
    ASSERT_EQ(send(fd.get(), requests.data(), bytes, 0), static_cast<ssize_t>(bytes));
    rounds(3);
    std::string partial;
    const std::vector<DaemonMessage> replies = take_records(fd.get(), partial);
    // Fatal, since the loop below indexes the expected replies by the number received.
    ASSERT_EQ(replies.size(), GetParam().replies.size());
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(describe_difference(GetParam().replies[i], replies[i]), "") << "reply " << i;
    }
    // Bytes left over would mean that a reply was cut short or that something unasked was written.
    EXPECT_TRUE(partial.empty());
}

INSTANTIATE_TEST_SUITE_P(, Streams, ::testing::ValuesIn(kStreams),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ServerTest, EachConnectionGetsItsOwnReplies) {
    std::vector<UniqueFd> clients;
    for (int32_t i = 0; i < 8; ++i) {
        clients.push_back(client());
        // The clients ask for tracks 1, 2, 3, 1, 2 and so on in list 1. Client 4 asks for track 4
        // % 3 + 1 = 2 and must read 20 seconds; its neighbours expect 10 and 65, so a reply sent
        // to the wrong neighbour shows.
        const DaemonMessage request = make_record(REQ_VALUE_QUERY_16, 0, 1, i % 3 + 1);
        ASSERT_EQ(send(clients.back().get(), &request, sizeof request, 0),
                  static_cast<ssize_t>(sizeof request));
    }
    rounds(3);
    const int32_t durations[] = {10, 20, 65};
    for (size_t i = 0; i < clients.size(); ++i) {
        std::string partial;
        const std::vector<DaemonMessage> replies = take_records(clients[i].get(), partial);
        ASSERT_EQ(replies.size(), 1u) << i;
        EXPECT_EQ(replies[0].param3, durations[i % 3]) << i;
    }
}

TEST_F(ServerTest, EndsWhenTheStopDescriptorBecomesReadable) {
    // The one byte written is the terminating zero of the empty literal. Its value does not
    // matter, only that the read end becomes readable.
    ASSERT_EQ(write(stop.write.get(), "", 1), 1);
    EXPECT_FALSE(server.serve_round(1000));
}

// A client that sends requests without reading: once its backlog is full the
// server stops reading from it, serves the others, and answers every request
// once the client reads.
TEST_F(ServerTest, AClientThatDoesNotReadIsHeldAtItsBacklog) {
    // Connected first, so this is the connection that queued_bytes(0) measures below.
    const UniqueFd greedy = client();
    const UniqueFd other = client();
    const DaemonMessage request = make_record(REQ_GET_LIST_COUNT);
    const char* bytes = reinterpret_cast<const char*>(&request);
    constexpr size_t kFlood = size_t{16} << 20;
    size_t sent = 0;
    for (int stalled = 0; sent < kFlood && stalled < 20;) {
        // A send may take only part of a record. The next one resumes at that byte, which keeps
        // the stream aligned on records.
        const size_t offset = sent % sizeof request;
        const ssize_t n = send(greedy.get(), bytes + offset, sizeof request - offset, 0);
        // One refused send proves little, since the round that follows may make room. Only 20 in a
        // row count as the server having stopped reading.
        stalled = n > 0 ? 0 : stalled + 1;
        sent += n > 0 ? static_cast<size_t>(n) : 0;
        rounds(1);
        ASSERT_LE(server.queued_bytes(0), kBacklogBytes) << "after " << sent << " bytes";
    }
    EXPECT_LT(sent, kFlood) << "the server kept reading from a client that does not read";

    ASSERT_EQ(send(other.get(), &request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
    rounds(2);
    std::string partial;
    ASSERT_EQ(take_records(other.get(), partial).size(), 1u) << "the other client is served";

    size_t answered = 0;
    // Reading makes room in the socket, so that the next round can send queued replies and then
    // take more requests. The bound ends the loop if replies stop coming, or if the last request
    // was sent only in part.
    for (int i = 0; i < 100000 && answered * sizeof request < sent; ++i) {
        rounds(1);
        for (const DaemonMessage& reply : take_records(greedy.get(), partial)) {
            ASSERT_EQ(reply.code, REQ_GET_LIST_COUNT);
            ++answered;
        }
    }
    EXPECT_EQ(answered, sent / sizeof request) << "every whole request is answered";
}

// A client that sends its requests and ends its input (shutdown) before it
// reads, with more replies than its socket holds: the rest wait in the
// daemon's queue, and every one is sent before the connection closes.
TEST_F(ServerTest, AClientThatEndsItsInputGetsEveryReplyBeforeTheClose) {
    const UniqueFd asker = client();
    const DaemonMessage request = make_record(REQ_GET_LIST_COUNT);
    size_t sent = 0;
    // Runs a round after each request, so that its reply moves on to the socket or, once that is
    // full, to the queue whose size ends the loop below.
    const auto send_one = [&] {
        ASSERT_EQ(send(asker.get(), &request, sizeof request, 0),
                  static_cast<ssize_t>(sizeof request));
        ++sent;
        rounds(1);
    };
    while (server.queued_bytes(0) == 0 && sent < 100000) send_one();
    for (int i = 0; i < 10; ++i) send_one();  // queued behind a full socket, below the backlog
    // Ends only the sending direction; the replies can still be read.
    ASSERT_EQ(shutdown(asker.get(), SHUT_WR), 0);
    // Lets the server meet the end of input while replies are still queued, the moment at which
    // closing at once would lose them.
    rounds(3);

    std::string partial;
    bool closed = false;
    for (int i = 0; i < 10000 && !closed; ++i) {
        char chunk[8192];
        const ssize_t n = recv(asker.get(), chunk, sizeof chunk, 0);
        if (n > 0) partial.append(chunk, static_cast<size_t>(n));
        // Only 0 means closed. A -1 means that nothing has arrived yet, and the next round may
        // bring more.
        closed = n == 0;
        rounds(1);
    }
    EXPECT_TRUE(closed) << "the connection closes once the replies have left";
    EXPECT_EQ(partial.size() / sizeof request, sent);
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(ServerTest, PushesToAClientThatDoesNotReadAreDroppedAtItsBacklog) {
    // Connected before the player, so that index 0 is the client whose backlog is measured.
    const UniqueFd watcher = client();
    const DaemonMessage reports_on = make_record(REQ_NOTIFICATION, 1);
    ASSERT_EQ(send(watcher.get(), &reports_on, sizeof reports_on, 0),
              static_cast<ssize_t>(sizeof reports_on));
    const UniqueFd player = client();
    // The track lasts 10 seconds and the reports span 3000, so playback has to repeat for them to
    // keep coming.
    const DaemonMessage requests[] = {make_record(REQ_MODE_2), make_record(REQ_PLAY, 0, 1, 1, 0)};
    ASSERT_EQ(send(player.get(), requests, sizeof requests, 0),
              static_cast<ssize_t>(sizeof requests));
    rounds(2);
    constexpr int kReports = 3000;  // one a second, the track repeating
    for (int i = 0; i < kReports; ++i) {
        // The clock moves only here, so each pass makes one report due without any real waiting.
        clock.advance_ms(kReportPeriodMs);
        rounds(1);
        ASSERT_LE(server.queued_bytes(0), kBacklogBytes);
    }
    std::string partial;
    size_t taken = 0;
    for (int i = 0; i < 100 && server.queued_bytes(0) > 0; ++i) {
        taken += take_records(watcher.get(), partial).size();
        rounds(1);
    }
    // The loop stops when the server's queue is empty, but the last records may still be in the
    // socket.
    taken += take_records(watcher.get(), partial).size();
    // More than the backlog arrives because the socket itself held reports before the queue began
    // to fill.
    EXPECT_GT(taken, size_t{Server::kBacklogRecords});
    EXPECT_LT(taken, size_t{kReports}) << "pushes beyond the backlog are dropped";

    clock.advance_ms(kReportPeriodMs);
    rounds(1);
    const std::vector<DaemonMessage> resumed = take_records(watcher.get(), partial);
    // Exactly one: dropped reports are not made up for later, and one period brings one report.
    ASSERT_EQ(resumed.size(), 1u) << "reports come again once the client reads";
    EXPECT_EQ(resumed[0].code, REQ_GET_STATUS);
}

}  // namespace
