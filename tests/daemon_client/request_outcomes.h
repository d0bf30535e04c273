// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "client_fixture.h"

namespace test_support {

// One request operation on the control channel and its results for each
// outcome of an exchange. A table of these is run by RequestOutcomes.
struct OperationCase {
    const char* name;
    std::function<std::string()> call;  // the result, and any out-values, as text
    DaemonMessage request;              // exactly what must go out
    Reply success;                      // its status is replaced for the failure-status run
    std::string on_success, on_failure_status, on_failed_receive, on_closed;
};

// Parameterised tests are named, and their parameters shown, by each case's `name`.
struct ByName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RequestOutcomes : public ClientTest, public ::testing::WithParamInterface<OperationCase> {};

}  // namespace test_support
