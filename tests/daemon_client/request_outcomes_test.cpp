// SPDX-License-Identifier: MIT
// The one run that every table of request operations goes through; the tables
// instantiate it beside the operations they cover.
#include "request_outcomes.h"

using namespace test_support;

namespace {

TEST_P(RequestOutcomes, ResultForEachOutcome) {
    const OperationCase& op = GetParam();
    open_control();

    daemon.script(0, {op.success});
    EXPECT_EQ(op.call(), op.on_success) << "success";
    Reply refused = op.success;
    refused.message.status = 99;
    daemon.script(0, {refused});
    EXPECT_EQ(op.call(), op.on_failure_status) << "failure status";

    auto sent = records_after(0, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(same_record(op.request, sent[0]));
    EXPECT_TRUE(same_record(op.request, sent[1]));

    daemon.script(0, {Reply::close_before()});
    EXPECT_EQ(op.call(), op.on_failed_receive) << "failed receive";

    client_close();
    const size_t before = daemon.bytes_received(0);
    EXPECT_EQ(op.call(), op.on_closed) << "closed";
    EXPECT_EQ(daemon.bytes_received(0), before) << "nothing sent on a closed channel";
    EXPECT_EQ(before % DAEMON_MESSAGE_SIZE, 0u);
}

}  // namespace
