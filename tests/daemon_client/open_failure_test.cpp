// SPDX-License-Identifier: MIT
// The daemon socket path a caller chooses, and what a failed open says about why.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "client_fixture.h"
#include "os/unix_socket.h"

using namespace test_support;
using os::UniqueFd;

namespace {

// The return builds a std::string while `line` is still alive, so callers can compare the text
// after the buffer is gone.
std::string described() {
    char line[300];
    return tolvanex_describe_open_failure(line, sizeof line);
}

// A socket file at `path` that nothing accepts on: bound, never listening.
UniqueFd bound_not_listening(const char* path) {
    UniqueFd fd = os::bind_unix(path);
    EXPECT_TRUE(fd);
    return fd;
}

// The chosen path is state of the whole process, not of one open. The last line puts "dozizuze"
// back because the other tests open without choosing a path and expect that one.
TEST(DaemonSocket, ChosenPathIsTheOneConnectedTo) {
    TempDir dir;
    FakeDaemon daemon("elsewhere");
    ASSERT_EQ(tolvanex_set_daemon_socket("elsewhere"), 1);
    EXPECT_STREQ(tolvanex_daemon_socket(), "elsewhere");
    EXPECT_EQ(client_open(0), 1);
    EXPECT_TRUE(daemon.wait_for_records(0, 1));
    client_close();
    ASSERT_EQ(tolvanex_set_daemon_socket("dozizuze"), 1);
}

TEST(DaemonSocket, PathsASocketCannotHoldAreRefusedWhole) {
    // One byte of sun_path is kept for the terminating null. Where the field has 108 bytes, as on
    // Linux, 107 characters fit and `too_long` has 108.
    const std::string longest(sizeof(sockaddr_un::sun_path) - 1, 'a');
    const std::string too_long = longest + "b";
    EXPECT_EQ(tolvanex_set_daemon_socket(too_long.c_str()), 0);
    EXPECT_STREQ(tolvanex_daemon_socket(), "dozizuze") << "a refused path changes nothing";
    EXPECT_EQ(tolvanex_set_daemon_socket(""), 0);
    EXPECT_EQ(tolvanex_set_daemon_socket(nullptr), 0);
    EXPECT_STREQ(tolvanex_daemon_socket(), "dozizuze");

    ASSERT_EQ(tolvanex_set_daemon_socket(longest.c_str()), 1) << "the longest that fits is taken";
    EXPECT_EQ(tolvanex_daemon_socket(), longest);
    ASSERT_EQ(tolvanex_set_daemon_socket("dozizuze"), 1);
}

TEST(OpenFailure, NoSocketAndRefusedAreToldApartNamingThePath) {
    TempDir dir;
    EXPECT_EQ(client_open(0), 0);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_NO_SOCKET);
    EXPECT_EQ(described(), "no daemon socket at dozizuze");

    // Binding creates the socket file, but without listen() a connect is refused. The path is then
    // present yet unserved, unlike the first half of the test, where it does not exist.
    const UniqueFd stale = bound_not_listening("dozizuze");
    EXPECT_EQ(client_open(0), 0);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_REFUSED);
    EXPECT_EQ(described(), "the daemon socket dozizuze refuses connections");
}

// A stale file or a folder made by mistake at the socket path is named as what
// it is, and left where it is.
TEST(OpenFailure, WhatIsNotASocketIsNamedAndLeftAlone) {
    TempDir dir;
    // Files made by this process belong to its effective user, so this is the uid the descriptions
    // must name.
    const std::string owner = std::to_string(geteuid());
    dir.write("dozizuze", "stale");
    EXPECT_EQ(client_open(0), 0);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_NOT_A_SOCKET);
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_NOT_A_SOCKET);
    EXPECT_EQ(described(), "dozizuze is not a socket (a regular file owned by uid " + owner + ")");
    std::ifstream kept("dozizuze");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "stale");
    // The path must be free again, or the mkdir below would fail on the existing file.
    std::remove("dozizuze");

    ASSERT_EQ(mkdir("dozizuze", 0700), 0);
    EXPECT_EQ(client_open(0), 0);
    EXPECT_EQ(described(), "dozizuze is not a socket (a folder owned by uid " + owner + ")");
    // rmdir succeeds only on an existing, empty folder, so this both shows the failed open left it
    // alone and cleans up.
    EXPECT_EQ(rmdir("dozizuze"), 0) << "the folder is still there";
}

TEST(OpenFailure, SuccessClearsTheCauseAndADescriptionIsCutToTheBuffer) {
    TempDir dir;
    // This open fails on purpose: without an earlier cause, the later TOLVANEX_OPEN_OK would not
    // show that success clears it.
    EXPECT_EQ(client_open(0), 0);
    FakeDaemon daemon("dozizuze");
    EXPECT_EQ(client_open(0), 1);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_OK);
    client_close();

    std::remove("dozizuze");
    EXPECT_EQ(client_open(0), 0);
    char small[8];
    // The fill leaves no null byte in the buffer, so the terminator must come from the call. Of
    // the 8 bytes, 7 hold "no daem" and the last holds the null.
    std::memset(small, 'x', sizeof small);
    EXPECT_STREQ(tolvanex_describe_open_failure(small, sizeof small), "no daem");
}

}  // namespace
