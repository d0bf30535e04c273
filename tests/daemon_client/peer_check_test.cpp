#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "client_fixture.h"

using namespace test_support;

namespace {

constexpr uid_t kNobody = 65534;

// A stand-in daemon in a child process that listens as another user and
// reports through `report` how many bytes the client sent it.
pid_t daemon_as_other_user(int report) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "dozizuze");
    // The peer credentials a client sees are those of the process that listens.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0 ||
        listen(listener, 4) != 0) {
        _exit(2);
    }
    const int connection = accept(listener, nullptr, nullptr);
    char buffer[DAEMON_MESSAGE_SIZE] = {};
    long total = 0;
    for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) {
        total += n;
        if (total % DAEMON_MESSAGE_SIZE == 0) {  // answer, so a trusting client goes on
            [[maybe_unused]] ssize_t sent = write(connection, buffer, sizeof buffer);
        }
    }
    [[maybe_unused]] ssize_t ignored = write(report, &total, sizeof total);
    _exit(0);
}

TEST(PeerCheck, DaemonOfAnotherUserIsTreatedAsUnreachable) {
    if (geteuid() != 0) GTEST_SKIP() << "running a daemon under another user id needs root";
    TempDir dir;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = daemon_as_other_user(report[1]);
    close(report[1]);
    for (int i = 0; i < 200 && access("dozizuze", F_OK) != 0; ++i) usleep(10000);

    EXPECT_EQ(client_open(0), 0);
    uint32_t peer_uid = 0;
    EXPECT_EQ(tolvanex_last_open_failure(&peer_uid), TOLVANEX_OPEN_UNTRUSTED_PEER);
    EXPECT_EQ(peer_uid, kNobody);
    char line[200];
    EXPECT_STREQ(tolvanex_describe_open_failure(line, sizeof line),
                 "the daemon socket dozizuze is served by uid 65534, which is not trusted");
    EXPECT_EQ(stop(), -1) << "control channel stays closed";
    client_close();

    long received = -1;
    EXPECT_EQ(read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0) << "nothing, not even the registration, goes to an untrusted peer";
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

using PeerCheckOwnUser = ClientTest;

TEST_F(PeerCheckOwnUser, DaemonOfOurOwnUserIsAccepted) {
    ASSERT_EQ(client_open(0), 1);
    EXPECT_TRUE(daemon.wait_for_records(0, 1));
}

}  // namespace
