// SPDX-License-Identifier: MIT
// The protocol guide's worked frames, each built again by the bridge's own
// frame builder, so that the guide cannot drift from what the bridge sends.
//
// An example is a fenced block marked `frame` holding three keys:
//   text:    pieces joined by '+', each a quoted string ("\r", "\n", "\\",
//            "\"" and "\xHH" escapes) with an optional repeat count: 266*"a"
//   framing: the serial_protocol_version setting (0, 1, or another number)
//   bytes:   hex bytes with an optional repeat count (266*61); '|' only
//            groups them for the reader. The key may repeat; its bytes join.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framed.h"

namespace {

// One block as read_key fills it and fault judges it. Text and framing are optional so that a
// missing key stays distinct from an empty text or framing 0; bytes needs no such distinction,
// because fault rejects an empty value too.
struct GuideExample {
    int line = 0;  // of the block's opening fence
    std::optional<std::string> text;
    std::optional<int> framing;
    std::string bytes;
    std::vector<std::string> errors;
};

// Blank input gives an empty string. The casts matter because isspace is undefined for negative
// values, which a plain char above 0x7f may have.
std::string trimmed(std::string_view piece) {
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) {
        piece.remove_prefix(1);
    }
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) {
        piece.remove_suffix(1);
    }
    return std::string(piece);
}

// "N*rest" gives N and rest; anything else 1 and the whole.
std::pair<long, std::string> repeat_count(const std::string& piece) {
    // Both callers pass a piece without leading blanks, so excluding a star at position 0 is
    // enough to keep stol from getting an empty count. A star inside quotes does no harm: for
    // "a*b" the part before it starts with a quote, is not a number, and the piece stays whole.
    const size_t star = piece.find('*');
    if (star == std::string::npos || star == 0) return {1, piece};
    const std::string count = trimmed(piece.substr(0, star));
    if (count.find_first_not_of("0123456789") != std::string::npos) return {1, piece};
    return {std::stol(count), trimmed(piece.substr(star + 1))};
}

std::optional<std::string> unquoted(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            out += quoted[i];
            continue;
        }
        // Steps onto the escaped character, which must lie before the closing quote. In the three
        // characters "\" the step lands on index 2, the closing quote itself, and the text is
        // refused.
        if (++i + 1 >= quoted.size()) return std::nullopt;
        switch (quoted[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x':
                // Both hex digits must lie before the closing quote. With i on the x, "\x00" has
                // six characters and i + 3 is 5, the closing quote; "\x0" has only five and is
                // refused.
                if (i + 3 >= quoted.size() || !std::isxdigit(quoted[i + 1]) ||
                    !std::isxdigit(quoted[i + 2])) {
                    return std::nullopt;
                }
                out += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
                // Moves to the second digit; the loop's own increment then passes it.
                i += 2;
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Pieces are split at '+' outside quotes.
std::optional<std::string> parsed_text(const std::string& value) {
    std::string text, piece;
    bool quoted = false;
    // Runs one step past the end so that the last piece is handled like one followed by '+'. An
    // empty value or a trailing '+' therefore yields an empty piece, which unquoted refuses.
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && (value[i] != '+' || quoted)) {
            if (value[i] == '"' && (i == 0 || value[i - 1] != '\\')) quoted = !quoted;
            piece += value[i];
            continue;
        }
        const auto [count, rest] = repeat_count(trimmed(piece));
        const std::optional<std::string> once = unquoted(rest);
        if (!once) return std::nullopt;
        for (long n = 0; n < count; ++n) text += *once;
        piece.clear();
    }
    return text;
}

// Words are split at blanks, so a repeat count must touch its byte and a bar must stand alone. For
// example, 3*61 gives three bytes 0x61. An empty value is no error here and gives no bytes; fault
// then reports the example if no other bytes line supplies some.
std::optional<std::string> parsed_bytes(const std::string& value) {
    std::istringstream words(value);
    std::string word, bytes;
    while (words >> word) {
        if (word == "|") continue;
        const auto [count, hex] = repeat_count(word);
        if (hex.size() != 2 || !std::isxdigit(hex[0]) || !std::isxdigit(hex[1])) {
            return std::nullopt;
        }
        bytes.append(static_cast<size_t>(count), static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    return bytes;
}

void read_key(const std::string& line, GuideExample& example) {
    // Only the first colon separates, so a text value may contain more of them. A line without a
    // colon gets an empty key and ends up as an error.
    const size_t colon = line.find(':');
    const std::string key = trimmed(line.substr(0, colon == std::string::npos ? 0 : colon));
    const std::string value = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
    if (key == "text") {
        // A repeated text key replaces the earlier value, whereas bytes lines add up; an error
        // already recorded remains either way.
        example.text = parsed_text(value);
        if (!example.text) example.errors.push_back("unreadable text: " + value);
    } else if (key == "framing" && !value.empty() && value.size() < 3 &&
               value.find_first_not_of("0123456789") == std::string::npos) {
        // The condition admits one or two digits, so stoi can neither throw nor overflow. Any
        // other framing value falls through to the last branch and is recorded as an error.
        example.framing = std::stoi(value);
    } else if (key == "bytes") {
        const std::optional<std::string> bytes = parsed_bytes(value);
        if (bytes) example.bytes += *bytes;
        if (!bytes) example.errors.push_back("unreadable bytes: " + value);
    } else {
        example.errors.push_back("not an example line: " + line);
    }
}

// A guide that cannot be opened gives an empty list, which the first test asserts against. Fences
// must match to the character: one that is indented or has a trailing blank is not recognised.
std::vector<GuideExample> guide_examples(const std::string& path) {
    std::ifstream guide(path);
    std::vector<GuideExample> examples;
    std::string line;
    bool inside = false;
    for (int number = 1; std::getline(guide, line); ++number) {
        if (!inside && line == "```frame") {
            examples.emplace_back().line = number;
            inside = true;
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside && !trimmed(line).empty()) {
            read_key(line, examples.back());
        }
    }
    // Being inside implies that an example was added, so back() is valid here.
    if (inside) examples.back().errors.push_back("block not closed");
    return examples;
}

// In the guide's own notation, runs of four or more written N*HH.
std::string hex(std::string_view bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        // When the run reaches the end of the data the search returns npos, which min turns into
        // the size.
        const size_t end = std::min(bytes.find_first_not_of(bytes[at], at), bytes.size());
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // Shorter runs go out one byte per pass: three bytes 0x61 print as "61 61 61 ", four as
        // "4*61 ".
        const size_t run = end - at >= 4 ? end - at : 1;
        if (run > 1) out += std::to_string(run) + "*";
        out += {kDigits[byte >> 4], kDigits[byte & 0xf], ' '};
        at += run;
    }
    return out;
}

// Reads both optionals unchecked, so fault calls it only after establishing that they are set.
std::string built(const GuideExample& example) {
    return test_support::framed(*example.text, *example.framing);
}

// What is wrong with the example; empty when it is whole and the builder agrees.
std::string fault(const GuideExample& example) {
    // Comes before the check for missing keys, so an unreadable text is reported with its content
    // and not merely as absent.
    if (!example.errors.empty()) return example.errors.front();
    if (!example.text || !example.framing || example.bytes.empty()) {
        return "needs text, framing and bytes";
    }
    const std::string sent = built(example);
    if (sent == example.bytes) return "";
    return "the guide shows\n  " + hex(example.bytes) + "\nthe bridge sends\n  " + hex(sent);
}

const std::vector<GuideExample>& examples() {
    // The guide is read on the first call and shared by the tests from then on, which is why the
    // next-but-one test alters a copy.
    static const std::vector<GuideExample> read = guide_examples(TOLVANEX_PROTOCOL_GUIDE);
    return read;
}

TEST(ProtocolGuide, EveryWorkedFrameIsWhatTheBridgeSends) {
    ASSERT_FALSE(examples().empty()) << "no ```frame block in " << TOLVANEX_PROTOCOL_GUIDE;
    for (const GuideExample& example : examples()) {
        EXPECT_EQ(fault(example), "") << TOLVANEX_PROTOCOL_GUIDE << ":" << example.line;
    }
}

// The check itself: one changed byte anywhere in an example is caught.
TEST(ProtocolGuide, AChangedByteInAnExampleIsCaught) {
    for (const GuideExample& example : examples()) {
        for (size_t at : {size_t{0}, example.bytes.size() / 2, example.bytes.size() - 1}) {
            GuideExample changed = example;
            // Flipping one bit always gives a different byte and keeps the length, so the mismatch
            // can only come from comparing contents.
            changed.bytes[at] = static_cast<char>(changed.bytes[at] ^ 0x01);
            EXPECT_NE(fault(changed), "") << "line " << example.line << ", byte " << at;
        }
    }
}

TEST(ProtocolGuide, ExampleNotationReadsAsDocumented) {
    // The length 9 is given explicitly because the text contains a zero byte, at which a plain
    // literal would end.
    EXPECT_EQ(parsed_text(R"("a\r\n" + 3*"b" + "\x00\\\"")"), std::string("a\r\nbbb\0\\\"", 9));
    EXPECT_EQ(parsed_text(R"("1 + 2")"), "1 + 2");
    // The literal is split after \x01 because the following letters a would otherwise be read as
    // more digits of that escape.
    EXPECT_EQ(parsed_bytes("0a 01 | 3*61 | ca"),
              "\x0a\x01"
              "aaa\xca");
    EXPECT_EQ(parsed_text(R"("open)"), std::nullopt);
    EXPECT_EQ(parsed_text(R"("\q")"), std::nullopt);
    EXPECT_EQ(parsed_bytes("0g"), std::nullopt);
    EXPECT_EQ(parsed_bytes("123"), std::nullopt);
}

// The sum modulo 256: a total of 266 gives 10.
uint8_t byte_sum(std::string_view text) {
    return static_cast<uint8_t>(std::accumulate(
        text.begin(), text.end(), 0u, [](unsigned sum, char c) { return sum + uint8_t(c); }));
}

// The cases a remote's maker needs to see worked through, each at least once.
TEST(ProtocolGuide, WorksThroughEveryCaseOfTheFraming) {
    const std::string connection_error = "ERROR Couldn't connect to zuzov\r\n";
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and receive the error text as
        // an argument. They read e.text unchecked and rely on the caller to pass only examples
        // without a fault.
        bool (*shown_by)(const GuideExample&, const std::string&);
    };
    const Case cases[] = {
        {"a framing 0 reply",
         [](const GuideExample& e, const std::string&) {
             // Excluding CR keeps the connection error, which ends in CR LF, from also counting as
             // the ordinary reply.
             return e.framing == 0 && e.text->find('\r') == std::string::npos;
         }},
        {"a short framing 1 reply",
         [](const GuideExample& e, const std::string&) {
             return e.framing == 1 && e.text->size() < 10;
         }},
        {"a framing 1 reply of 10 characters",
         [](const GuideExample& e, const std::string&) {
             return e.framing == 1 && e.text->size() == 10;
         }},
        {"a framing 1 reply of 266 characters",
         [](const GuideExample& e, const std::string&) {
             return e.framing == 1 && e.text->size() == 266;
         }},
        {"a framing 1 checksum that is bumped",
         [](const GuideExample& e, const std::string&) {
             // Sums the frame without its first two and last three bytes: of 20 bytes, those at
             // index 2 to 16. The value is the sum before any bump, so 10 or 13 marks an example
             // that shows one.
             const uint8_t sum = byte_sum(e.bytes.substr(2, e.bytes.size() - 5));
             return e.framing == 1 && (sum == 10 || sum == 13);
         }},
        {"the connection error in framing 0",
         [](const GuideExample& e, const std::string& error) {
             return e.framing == 0 && *e.text == error;
         }},
        {"the connection error in framing 1",
         [](const GuideExample& e, const std::string& error) {
             return e.framing == 1 && *e.text == error;
         }},
    };
    for (const Case& c : cases) {
        bool shown = false;
        for (const GuideExample& example : examples()) {
            // The order matters: the fault check short-circuits, so shown_by never sees an example
            // lacking text or framing, and a wrong example cannot count as showing a case.
            shown = shown || (fault(example).empty() && c.shown_by(example, connection_error));
        }
        EXPECT_TRUE(shown) << "the guide works through no example of " << c.what;
    }
}

}  // namespace
