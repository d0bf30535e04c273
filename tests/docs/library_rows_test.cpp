// SPDX-License-Identifier: MIT
// The request rows of docs/library.md, checked against the library's own
// tables (kValueRequests, kTextRequests), so that the guide installed for
// integrators cannot drift from what the operations do.
//
// A table of the guide is checked when its header has the columns Code and
// Success. Each of its rows names one or more operations and their codes
// ("23, 24", "44 … 47"); for every code that is a row of the library's
// tables, the row's cells must say what that row does:
//   Operation  the operation named after its request code (REQ_<NAME>);
//   Channel    where the table has one, the row's channel (control otherwise);
//   Arguments  the integer fields, in order, that the arguments fill (a field
//              written "= 0" is one the request leaves zero);
//   Success    "reply `paramN`", "1" or "text", before any comment (", ...");
//   Otherwise  the failure value, or the quoted fallback text, or "null";
//   Closed     the closed-channel value, the same way.
// Rows about anything else (get_status, the receive operations) stay prose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "request_table.h"

using namespace tolvanex;

namespace {

struct GuideRow {
    int line = 0;
    std::map<std::string, std::string> cells;  // by column name
};

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a table line; "\|" is a bar inside a cell.
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += line[++i];
        } else if (line[i] == '|') {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// The rows of every table whose header names the columns Code and Success.
std::vector<GuideRow> request_rows(const char* path) {
    std::ifstream guide(path);
    std::vector<GuideRow> rows;
    std::vector<std::string> header;
    std::string line, previous;
    for (int number = 1; std::getline(guide, line); ++number, previous = line) {
        if (!line.starts_with('|')) {
            header.clear();
            continue;
        }
        if (line.starts_with("|---")) {
            header = cells_of(previous);
            const bool requests =
                std::ranges::count(header, "Code") && std::ranges::count(header, "Success");
            if (!requests) header.clear();
            continue;
        }
        if (header.empty()) continue;
        const std::vector<std::string> cells = cells_of(line);
        GuideRow row{number, {}};
        for (size_t i = 0; i < header.size() && i < cells.size(); ++i)
            row.cells[header[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

bool name_character(char c) {
    return std::islower(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '_';
}
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The operation names of a row: each `name(`.
std::vector<std::string> operation_names(const std::string& cell) {
    std::vector<std::string> names;
    for (size_t tick = cell.find('`'); tick != std::string::npos; tick = cell.find('`', tick + 1)) {
        size_t end = tick + 1;
        while (end < cell.size() && name_character(cell[end])) ++end;
        if (end > tick + 1 && end < cell.size() && cell[end] == '(') {
            names.push_back(cell.substr(tick + 1, end - tick - 1));
        }
    }
    return names;
}

// The codes as written ("23, 24" or "44 … 47"), and every code they stand for.
struct Codes {
    std::vector<int32_t> written;
    std::vector<int32_t> all;
};
Codes codes_of(const std::string& cell) {
    Codes codes;
    for (size_t at = 0; at < cell.size(); ++at) {
        if (!digit(cell[at]) || (at > 0 && digit(cell[at - 1]))) continue;
        codes.written.push_back(std::stoi(cell.substr(at)));
    }
    const bool range = cell.find("…") != std::string::npos && codes.written.size() == 2;
    if (!range) {
        codes.all = codes.written;
        return codes;
    }
    for (int32_t code = codes.written[0]; code <= codes.written[1]; ++code)
        codes.all.push_back(code);
    return codes;
}

// The operation's name by its request code: REQ_PLAY_FILE is play_file.
std::string name_of_code(int32_t code) {
#define CODE_NAME_(name, value) {value, #name},
    static const std::map<int32_t, std::string> names = {TOLVANEX_REQUEST_CODES(CODE_NAME_)};
#undef CODE_NAME_
    std::string name = names.at(code);
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string field_name(Field field) {
    const std::pair<Field, const char*> names[] = {{field::param0, "param0"},
                                                   {field::param1, "param1"},
                                                   {field::param2, "param2"},
                                                   {field::param3, "param3"}};
    for (const auto& [known, name] : names) {
        if (known == field) return name;
    }
    return "(none)";
}

// The integer fields the arguments fill, in order.
std::vector<std::string> argument_fields(const Fields& fields) {
    std::vector<std::string> names;
    for (const Field field : fields) {
        if (field) names.push_back(field_name(field));
    }
    return names;
}
std::vector<std::string> argument_fields(const std::string& cell) {
    std::vector<std::string> names;
    for (size_t at = cell.find("`param"); at != std::string::npos;
         at = cell.find("`param", at + 1)) {
        const std::string name = cell.substr(at + 1, 6);
        if (cell.compare(at + 7, 1, "`") != 0 || name.back() < '0' || name.back() > '3') continue;
        const size_t behind = at + 8;
        const bool zero = cell.compare(behind, 4, " = 0") == 0 &&
                          (behind + 4 == cell.size() || !digit(cell[behind + 4]));
        if (!zero) names.push_back(name);
    }
    return names;
}

// A cell before its comment: up to ", ", "; " or " (".
std::string leading(const std::string& cell) {
    size_t end = cell.size();
    for (const char* comment : {", ", "; ", " ("}) end = std::min(end, cell.find(comment));
    return cell.substr(0, end);
}

// Appended rather than "\"" + std::string(text): GCC 12 at -O2 warns falsely
// (-Wrestrict) inside <string> about the operator+ that prepends.
std::string quoted(const char* text) {
    if (!text) return "null";
    std::string result(1, '"');
    result.append(text).push_back('"');
    return result;
}

const char* channel_name(Channel channel) {
    switch (channel) {
        case Channel::control:
            return "control";
        case Channel::notification:
            return "notification";
        case Channel::third:
            return "third";
        case Channel::fourth:
            return "fourth";
    }
    return "?";
}

// What the guide's cells must say for a row of the tables.
std::map<std::string, std::string> expected_cells(const ValueRequest& row) {
    const std::string result = row.result ? "reply `" + field_name(row.result) + "`" : "1";
    const std::string otherwise =
        row.status_ignored
            ? result + " on a failure status; " + std::to_string(row.otherwise) + " when no reply"
            : std::to_string(row.otherwise);
    return {{"Success", result},
            {"Otherwise", otherwise},
            {"Closed", std::to_string(row.closed)},
            {"Channel", channel_name(row.channel)}};
}
std::map<std::string, std::string> expected_cells(const TextRequest& row) {
    return {{"Success", "text"},
            {"Otherwise", quoted(row.otherwise)},
            {"Closed", quoted(row.closed)},
            {"Channel", "control"}};
}

// What the guide's cell says, as far as the check reads it.
std::string said(const GuideRow& row, const std::string& column, const std::string& expected) {
    const auto found = row.cells.find(column);
    if (found == row.cells.end()) return column == "Channel" ? "control" : "(no column)";
    const std::string& cell = found->second;
    // A whole expected sentence is compared whole; a value, with the comment behind it cut.
    if (column == "Channel") return leading(cell).substr(0, cell.find(' '));
    return expected.find(';') != std::string::npos ? cell : leading(cell);
}

template <typename Row>
void check_row(const GuideRow& guide, const Row& row, std::vector<std::string>& faults) {
    const std::string where = "docs/library.md:" + std::to_string(guide.line) + ", code " +
                              std::to_string(row.code) + ": ";
    const std::vector<std::string> fields = argument_fields(row.args);
    const std::vector<std::string> documented =
        argument_fields(guide.cells.at("Arguments → request fields"));
    if (documented != fields) {
        faults.push_back(where + "the arguments fill other fields than the row's");
    }
    for (const auto& [column, expected] : expected_cells(row)) {
        const std::string cell = said(guide, column, expected);
        if (cell != expected) {
            faults.push_back(where + column + " says \"" + cell + "\", the row \"" + expected +
                             "\"");
        }
    }
}

// Checks a guide row against the library's rows of its codes; the codes it documents.
std::set<int32_t> check(const GuideRow& guide, std::vector<std::string>& faults) {
    std::set<int32_t> documented;
    if (!guide.cells.contains("Code") || !guide.cells.contains("Arguments → request fields")) {
        return documented;
    }
    const Codes codes = codes_of(guide.cells.at("Code"));
    const std::vector<std::string> names = operation_names(guide.cells.at("Operation"));
    for (size_t i = 0; i < codes.written.size(); ++i) {
        const int32_t code = codes.written[i];
        const bool is_row = std::ranges::count(kValueRequests, code, &ValueRequest::code) +
                            std::ranges::count(kTextRequests, code, &TextRequest::code);
        if (is_row && (i >= names.size() || names[i] != name_of_code(code))) {
            faults.push_back("docs/library.md:" + std::to_string(guide.line) + ": code " +
                             std::to_string(code) + " is not the request of " +
                             (i < names.size() ? names[i] : "(no operation)"));
        }
    }
    for (const int32_t code : codes.all) {
        for (const ValueRequest& row : kValueRequests) {
            if (row.code != code) continue;
            check_row(guide, row, faults);
            documented.insert(code);
        }
        for (const TextRequest& row : kTextRequests) {
            if (row.code != code) continue;
            check_row(guide, row, faults);
            documented.insert(code);
        }
    }
    return documented;
}

class LibraryGuide : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { rows_ = request_rows(TOLVANEX_LIBRARY_GUIDE); }
    static std::vector<GuideRow> rows_;
};
std::vector<GuideRow> LibraryGuide::rows_;

TEST_F(LibraryGuide, EveryRequestRowIsWhatTheLibraryDoes) {
    ASSERT_FALSE(rows_.empty()) << "no request table in " << TOLVANEX_LIBRARY_GUIDE;
    std::vector<std::string> faults;
    std::set<int32_t> documented;
    for (const GuideRow& row : rows_) documented.merge(check(row, faults));
    for (const ValueRequest& row : kValueRequests) {
        if (!documented.contains(row.code))
            faults.push_back("no row for code " + std::to_string(row.code));
    }
    for (const TextRequest& row : kTextRequests) {
        if (!documented.contains(row.code))
            faults.push_back("no row for code " + std::to_string(row.code));
    }
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
