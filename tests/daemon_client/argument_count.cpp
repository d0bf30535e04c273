// SPDX-License-Identifier: MIT
// Calls of request rows, one set per build of this file. Each wrong count must
// fail to compile with the count check's own error; the right counts compile.
#include "request_table.h"
#include "tolvanex/daemon_client.h"

using namespace tolvanex;

int32_t calls() {
#if defined(TWO_FOR_ONE)
    return ask(row(REQ_COMMAND_51), {1, 2});
#elif defined(NONE_FOR_TWO)
    return ask(row(REQ_COMMAND_50), {});
#elif defined(ONE_FOR_NONE)
    return ask(row(REQ_COMMAND_13), {0});
#elif defined(TEXT_ONE_FOR_TWO)
    return own_text<REQ_TEXT_QUERY_4>({1}) != nullptr;
#else
    return ask(row(REQ_COMMAND_51), {1}) + ask(row(REQ_COMMAND_50), {1, 2}) +
           ask(row(REQ_COMMAND_13)) + ask(row(REQ_VALUE_QUERY_69), {}, "a") +
           (own_text<REQ_TEXT_QUERY_4>({1, 2}) != nullptr) +
           (own_text<REQ_GET_REVISION>() != nullptr);
#endif
}
