// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "os/process.h"
#include "settings.h"
#include "temp_dir.h"

using test_support::TempDir;
using namespace std::string_literals;

namespace {

// Fill byte for buffers before a call, so that a write shows as a changed byte; expected values
// must not contain it.
constexpr char kUntouched = '#';

// One question's answer: the result and, when found, the value.
struct Answer {
    // 0 when the key was found, -2 when the file was read but has no such key, -1 when there is no
    // usable file.
    int result;
    std::string value;
    // Comparing both members lets ask() report a touched buffer through the text: {-2, "buffer
    // written on failure"} differs from kMissingKey.
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* out) { *out << a.result << " \"" << a.value << "\""; }

Answer found(std::string value) { return {0, std::move(value)}; }
const Answer kMissingKey{-2, ""};
const Answer kNoFile{-1, ""};

// Each case starts and ends with an empty cache, in a temporary folder.
class SettingsTest : public ::testing::Test {
  protected:
    // Without this, files from earlier cases could still hold some of the ten file slots, and the
    // tests that count slots would fail.
    SettingsTest() { settings_get(nullptr, nullptr, nullptr, nullptr, 0); }
    ~SettingsTest() override { settings_get(nullptr, nullptr, nullptr, nullptr, 0); }

    // Asks one question; a failed one must leave the buffer as it was.
    static Answer ask(const std::string& file, const char* section, const std::string& key) {
        std::array<char, 1024> value;
        value.fill(kUntouched);
        // The section stays a raw pointer because null and "" are different questions: null
        // matches in any section, "" just the keys above the first section line.
        const int result =
            settings_get(file.c_str(), section, key.c_str(), value.data(), value.size());
        if (result != 0) {
            for (char c : value) {
                if (c != kUntouched) return {result, "buffer written on failure"};
            }
            return {result, ""};
        }
        return {result, value.data()};
    }

    std::string write(const std::string& content, const std::string& name = "zerizar.ini") {
        return dir.write(name, content);
    }

    TempDir dir;
};

struct ValueCase {
    const char* name;
    std::string content;
    Answer expected;  // for the key serial_port_speed, no section
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

// Rows fix how a line is cut: in "serial_port_speed==  9600" the run of equals signs and blanks is
// skipped and 9600 is left, while blanks after the value stay. The rows with a NUL need the s
// suffix to keep their full length, and "12\0" is split from "34" because "\034" would be one
// octal escape. A line that begins with NUL has empty text, so its 5 is not seen and the next
// line's 6 is found.
const ValueCase kValues[] = {
    {"plain", "serial_port_speed=9600\n", found("9600")},
    {"two_blanks_before", "  serial_port_speed = 9600\n", found("9600")},
    {"double_equals", "serial_port_speed==  9600\n", found("9600")},
    {"two_blanks_after", "serial_port_speed = 9600  \n", found("9600  ")},
    {"crlf", "serial_port_speed = 9600\r\n", found("9600")},
    {"key_alone", "serial_port_speed\n", found("")},
    {"key_alone_at_end_of_file", "a=1\nserial_port_speed", found("")},
    {"case_differs", "Serial_Port_Speed=9600\n", kMissingKey},
    {"first_of_two_wins", "serial_port_speed=1\nserial_port_speed=2\n", found("1")},
    {"any_section_when_none_asked", "[x]\nserial_port_speed=3\n[y]\nserial_port_speed=4\n",
     found("3")},
    {"longer_key_no_match", "serial_port_speed_x=1\n", kMissingKey},
    {"prefix_no_match", "serial_port=1\n", kMissingKey},
    {"section_line_is_no_key", "[serial_port_speed]\n", kMissingKey},
    {"empty_file", "", kMissingKey},
    {"nul_ends_the_line_text",
     "serial_port_speed=12\0"
     "34\nother=1\n"s,
     found("12")},
    {"nul_before_the_key", "\0serial_port_speed=5\nserial_port_speed=6\n"s, found("6")},
    {"high_bytes_in_value", "serial_port_speed=\x80\xff\xc3\xa9\n", found("\x80\xff\xc3\xa9")},
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class SettingsValueTest : public SettingsTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsValueTest, AnswersForTheLine) {
    EXPECT_EQ(ask(write(GetParam().content), nullptr, "serial_port_speed"), GetParam().expected);
}

// The row's name becomes the end of the test name, so it must be unique in its table and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, SettingsValueTest, ::testing::ValuesIn(kValues),
                         [](const auto& row) { return std::string(row.param.name); });

struct SectionCase {
    const char* name;
    const char* section;
    std::string key;
    Answer expected;
};

void PrintTo(const SectionCase& c, std::ostream* out) { *out << c.name; }

// Under the 511 characters of one read, so the section line arrives whole. It must stay above the
// strings and tables that copy it or hold its c_str(), because objects in one source file are
// initialized in order.
const std::string kLongSection(300, 's');
const std::string kLongSectionStart = kLongSection.substr(0, 127);

// "[]" and "[x" leave the section as it was; "[abc" sets "ab".
const std::string kSectionsFile =
    "top=0\n[serial]\nspeed=1\n[other]\nspeed=2\n[]\nafter_empty=3\n"
    "[x\nafter_x=4\n[abc\nunclosed=5\n[" +
    kLongSection + "]\nlong=6\n[\xe9t\xe9]\nhigh=7\n";

// A key belongs to the last accepted section line above it. "[]" and "[x" are passed over, so
// after_empty and after_x still belong to other; "[abc" loses its last character as if that were
// the bracket, so its key answers to ab and not to abc. With no section asked, speed gives the 1
// under [serial], which comes before the 2 under [other].
const SectionCase kSections[] = {
    {"serial", "serial", "speed", found("1")},
    {"other", "other", "speed", found("2")},
    {"case_differs", "SERIAL", "speed", kMissingKey},
    {"none_asked_first_wins", nullptr, "speed", found("1")},
    {"before_first_section_is_empty", "", "top", found("0")},
    {"empty_section_no_later_key", "", "speed", kMissingKey},
    {"empty_brackets_keep_section", "other", "after_empty", found("3")},
    {"one_char_bracket_keeps_section", "other", "after_x", found("4")},
    {"unclosed_loses_last_char", "ab", "unclosed", found("5")},
    {"unclosed_not_whole", "abc", "unclosed", kMissingKey},
    {"long_section_kept_whole", kLongSection.c_str(), "long", found("6")},
    {"long_section_no_prefix_match", kLongSectionStart.c_str(), "long", kMissingKey},
    {"high_bytes_section", "\xe9t\xe9", "high", found("7")},
    {"unknown_section", "nowhere", "speed", kMissingKey},
};

class SettingsSectionTest : public SettingsTest,
                            public ::testing::WithParamInterface<SectionCase> {};

TEST_P(SettingsSectionTest, AnswersWithinTheSection) {
    const SectionCase& c = GetParam();
    EXPECT_EQ(ask(write(kSectionsFile), c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sections, SettingsSectionTest, ::testing::ValuesIn(kSections),
                         [](const auto& row) { return std::string(row.param.name); });

// The first answer to a question stays, whatever happens to the file.
struct CacheCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::optional<std::string> after;
    Answer expected;  // both times, for the key "k"
};

void PrintTo(const CacheCase& c, std::ostream* out) { *out << c.name; }

// Misses are kept like hits: with j=1 the answer for k is -2, and it remains -2 once the file says
// k=2. A kept empty value must still count as found.
const CacheCase kCacheCases[] = {
    {"found_then_changed", "k=1\n", "k=2\n", found("1")},
    {"found_then_deleted", "k=1\n", std::nullopt, found("1")},
    {"missing_then_added", "j=1\n", "k=2\n", kMissingKey},
    {"missing_then_deleted", "j=1\n", std::nullopt, kMissingKey},
    {"no_file_then_created", std::nullopt, "k=2\n", kNoFile},
    {"empty_value_then_changed", "k\n", "k=2\n", found("")},
};

class SettingsCacheTest : public SettingsTest, public ::testing::WithParamInterface<CacheCase> {
  protected:
    // Removing first lets nullopt mean no file at all; removing a file that does not exist is no
    // error.
    void put(const std::optional<std::string>& content) {
        std::filesystem::remove(dir.file("zerizar.ini"));
        if (content) write(*content);
    }
};

TEST_P(SettingsCacheTest, SecondAnswerComesFromTheCache) {
    const CacheCase& c = GetParam();
    const std::string file = dir.file("zerizar.ini");
    put(c.before);
    EXPECT_EQ(ask(file, nullptr, "k"), c.expected) << "first";
    put(c.after);
    EXPECT_EQ(ask(file, nullptr, "k"), c.expected) << "second";
}

TEST_P(SettingsCacheTest, EmptyingMakesTheNextQuestionReadTheFile) {
    const CacheCase& c = GetParam();
    const std::string file = dir.file("zerizar.ini");
    put(c.before);
    ask(file, nullptr, "k");
    put(c.after);
    std::array<char, 4> value{'x', 'x', 'x', '\0'};
    // The null file name alone asks for emptying: the key and buffer given here have no effect,
    // and -1 is the expected result.
    EXPECT_EQ(settings_get(nullptr, nullptr, "k", value.data(), value.size()), -1);
    EXPECT_STREQ(value.data(), "xxx") << "emptying writes no value";
    const Answer fresh = c.after ? found("2") : kNoFile;
    EXPECT_EQ(ask(file, nullptr, "k"), fresh) << "read again";
    // A third content tells the cases apart: an answer of 3 would mean that the read after
    // emptying was not kept.
    put("k=3\n");
    EXPECT_EQ(ask(file, nullptr, "k"), fresh) << "the new answer is the one kept";
}

INSTANTIATE_TEST_SUITE_P(Answers, SettingsCacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A question differs by file name, section (none, empty or named) and key.
TEST_F(SettingsTest, EachDistinctQuestionReadsTheFile) {
    const std::string file = write("k=1\n[s]\nk=2\n");
    EXPECT_EQ(ask(file, nullptr, "k"), found("1"));
    // Only the first question is cached by now, so the next ones must show this content. Getting 4
    // for section s, not the old 2, proves that the first read kept one answer and not the whole
    // file.
    write("k=3\n[s]\nk=4\nj=5\n");
    EXPECT_EQ(ask(file, "s", "k"), found("4"));
    EXPECT_EQ(ask(file, "", "k"), found("3"));
    EXPECT_EQ(ask(file, nullptr, "j"), found("5"));
    // File names are compared as text: the relative name leads to the same file but misses the
    // slot of the full path, so 3 is read instead of the kept 1.
    EXPECT_EQ(ask("./zerizar.ini", nullptr, "k"), found("3")) << "another name, another slot";
    write("k=6\n[s]\nk=7\nj=8\n");
    EXPECT_EQ(ask(file, nullptr, "k"), found("1"));
    EXPECT_EQ(ask(file, "s", "k"), found("4"));
    EXPECT_EQ(ask(file, "", "k"), found("3"));
    EXPECT_EQ(ask(file, nullptr, "j"), found("5"));
}

std::string numbered(const std::string& stem, int n) { return stem + std::to_string(n); }

// Keys k0..k<count-1>, each with the value v<round>.
std::string keys_file(int count, int round) {
    std::string content;
    for (int n = 0; n < count; ++n) content += numbered("k", n) + "=" + numbered("v", round) + "\n";
    return content;
}

TEST_F(SettingsTest, OneFileKeepsAHundredAnswers) {
    const std::string file = write(keys_file(101, 1));
    // Order matters: k0 to k99 take the hundred places, so k100 is answered from the file but
    // finds no place left.
    for (int n = 0; n <= 100; ++n) ASSERT_EQ(ask(file, nullptr, numbered("k", n)), found("v1"));
    write(keys_file(101, 2));
    for (int n = 0; n < 100; ++n) EXPECT_EQ(ask(file, nullptr, numbered("k", n)), found("v1"));
    EXPECT_EQ(ask(file, nullptr, "k100"), found("v2")) << "the 101st answer was not kept";
}

TEST_F(SettingsTest, TenFilesAreKept) {
    for (int n = 0; n <= 10; ++n) {
        ASSERT_EQ(ask(write("k=1\n", numbered("f", n)), nullptr, "k"), found("1"));
    }
    for (int n = 0; n <= 10; ++n) write("k=2\nj=2\n", numbered("f", n));
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(ask(dir.file(numbered("f", n)), nullptr, "k"), found("1"));
    EXPECT_EQ(ask(dir.file("f10"), nullptr, "k"), found("2")) << "an 11th file is not kept";
    // f3 has a slot but no answer for j yet, so it reads 2 from the new content and keeps it
    // beside its old answer for k.
    EXPECT_EQ(ask(dir.file("f3"), nullptr, "j"), found("2")) << "a kept file takes new answers";
    write("j=3\n", "f3");
    EXPECT_EQ(ask(dir.file("f3"), nullptr, "j"), found("2"));
}

TEST_F(SettingsTest, EmptyingFreesTheFileSlots) {
    for (int n = 0; n < 10; ++n) ask(write("k=1\n", numbered("f", n)), nullptr, "k");
    settings_get(nullptr, nullptr, nullptr, nullptr, 0);
    // Ten new names need all ten slots. Had emptying left any f name in place, one of these would
    // not be kept and would read k=2 below.
    for (int n = 0; n < 10; ++n) ask(write("k=1\n", numbered("g", n)), nullptr, "k");
    for (int n = 0; n < 10; ++n) write("k=2\n", numbered("g", n));
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(ask(dir.file(numbered("g", n)), nullptr, "k"), found("1"));
}

// Lines of more than 511 characters are read in pieces of 511.
TEST_F(SettingsTest, LongLinesAreReadInPieces) {
    const std::string file =
        write("a=" + std::string(600, 'v') + "\n[" + std::string(600, 's') + "]\nb=1\n");
    // The line has 602 characters; its first piece of 511 is "a=" and 509 of the 600 'v', which
    // leaves 91.
    EXPECT_EQ(ask(file, nullptr, "a"), found(std::string(509, 'v')));
    EXPECT_EQ(ask(file, nullptr, std::string(91, 'v')), found("")) << "the rest, a line of its own";
    // "[" and 510 of the 600 's' make a section line; the other 90 and "]" a key line.
    const std::string section(509, 's');
    const std::string rest = std::string(90, 's') + "]";
    EXPECT_EQ(ask(file, section.c_str(), rest), found(""));
    EXPECT_EQ(ask(file, section.c_str(), "b"), found("1"));
    // The piece has no closing bracket, so its last 's' is dropped along with the "[": 511 - 2 =
    // 509, and 510 must not match.
    EXPECT_EQ(ask(file, std::string(510, 's').c_str(), "b"), kMissingKey);
}

TEST_F(SettingsTest, KeysCompareOnTheirFirst128Characters) {
    const std::string stem(128, 'k');
    // This key and the first one asked differ just after character 128, so they count as equal.
    const std::string file = write(stem + "line_tail=1\n");
    EXPECT_EQ(ask(file, nullptr, stem + "other_tail"), found("1"));
    EXPECT_EQ(ask(file, nullptr, stem), found("1"));
    EXPECT_EQ(ask(file, nullptr, stem.substr(0, 127)), kMissingKey);
}

struct EmptyKeyCase {
    const char* name;
    const char* content;
    Answer expected;
};

void PrintTo(const EmptyKeyCase& c, std::ostream* out) { *out << c.name; }

// The empty key is the key part of a blank line or of a line that starts with "=".
const EmptyKeyCase kEmptyKeys[] = {
    {"no_empty_key_part", "a=1\n", kMissingKey},
    {"equals_first", "a=1\n=7\n", found("7")},
    {"blank_line", "a=1\n\n=7\n", found("")},
    {"blanks_only", "a=1\n \t \n", found("")},
};

class SettingsEmptyKeyTest : public SettingsTest,
                             public ::testing::WithParamInterface<EmptyKeyCase> {};

// The first empty key part wins: in "a=1\n\n=7\n" the blank line comes before "=7", so the value
// is empty and not 7.
TEST_P(SettingsEmptyKeyTest, MatchesAnEmptyKeyPart) {
    EXPECT_EQ(ask(write(GetParam().content), nullptr, ""), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EmptyKey, SettingsEmptyKeyTest, ::testing::ValuesIn(kEmptyKeys),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsTest, FolderIsNoFile) {
    // A folder can be opened for reading much like a file, so a successful open alone does not
    // prove there is one.
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(ask(dir.file("folder"), nullptr, "k"), kNoFile);
    EXPECT_EQ(ask(dir.file("missing"), nullptr, "k"), kNoFile);
}

// Files that are not small regular files: each is no file, remembered as such
// (a regular file put in its place later is not read), and answers at once.
struct OddFileCase {
    const char* name;
    void (*make)(const std::string& path);
};

void PrintTo(const OddFileCase& c, std::ostream* out) { *out << c.name; }

// Each would hang a simple open-and-read loop: opening a FIFO for reading waits for a writer, and
// the two devices never reach an end.
const OddFileCase kOddFiles[] = {
    {"fifo_without_writer",
     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"link_to_dev_zero",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    {"link_to_dev_urandom",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/urandom", path); }},
};

class SettingsOddFileTest : public SettingsTest,
                            public ::testing::WithParamInterface<OddFileCase> {};

// A question that never returns must fail the case, not hold the suite: the
// questions are asked in a child that a timer ends.
TEST_P(SettingsOddFileTest, IsNoFileAndAnswersAtOnce) {
    const std::string file = dir.file("zerizar.ini");
    GetParam().make(file);
    // The child has its own copy of the cache, so both questions must be asked inside it; the
    // parent learns the outcome from the exit status.
    const pid_t child = os::fork_running([&] {
        // The default action of SIGALRM ends the process, even while it is blocked in open or
        // read.
        alarm(5);
        const bool first = ask(file, nullptr, "k") == kNoFile;
        // Takes away the FIFO or the link itself, not the device behind it, so that the write
        // below creates a regular file.
        std::filesystem::remove(file);
        write("k=1\n");
        const bool second = ask(file, nullptr, "k") == kNoFile;
        return first && second ? 0 : 1;
    });
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "no answer within 5 s (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an answer other than -1, or not remembered";
}

INSTANTIATE_TEST_SUITE_P(OddFiles, SettingsOddFileTest, ::testing::ValuesIn(kOddFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// Reading stops at the bound: a key line wholly behind it is not seen.
TEST_F(SettingsTest, ReadingStopsAtTheSizeBound) {
    const std::string filler = "filler=" + std::string(100, 'x') + "\n";
    const std::string last_inside = "in=2\n";
    std::string content = "k=1\n";
    // Stops when another filler of 108 bytes and the 5 bytes of "in=2\n" would no longer fit
    // together, so "in" lies near the bound but wholly inside it.
    while (content.size() + filler.size() + last_inside.size() <= kMaxSettingsFileBytes) {
        content += filler;
    }
    // Newlines as long as the whole bound push "out" behind it, however much room the loop left.
    content += last_inside + std::string(kMaxSettingsFileBytes, '\n') + "out=3\n";
    const std::string file = write(content);
    EXPECT_EQ(ask(file, nullptr, "k"), found("1"));
    EXPECT_EQ(ask(file, nullptr, "in"), found("2"));
    EXPECT_EQ(ask(file, nullptr, "out"), kMissingKey);
}

TEST_F(SettingsTest, UnreadableFileIsNoFile) {
    const std::string file = write("k=1\n");
    chmod(file.c_str(), 0);
    // Mode 000 does not stop root, so the test opens the file itself to learn whether it can be
    // unreadable here.
    const int probe = open(file.c_str(), O_RDONLY);
    if (probe >= 0) {
        close(probe);
        GTEST_SKIP() << "this user (root) reads files of mode 000, so none is unreadable";
    }
    EXPECT_EQ(ask(file, nullptr, "k"), kNoFile);
}

struct BufferCase {
    const char* name;
    size_t size;          // what the caller says it has
    std::string written;  // bytes expected at the start of the buffer
};

void PrintTo(const BufferCase& c, std::ostream* out) { *out << c.name; }

// The size counts the terminator: 4 leaves three characters of 9600 and a NUL, 1 just the NUL, 0
// nothing. Each row still answers 0, found.
const BufferCase kBuffers[] = {
    {"no_room", 0, ""},
    {"room_for_nul_only", 1, std::string("\0", 1)},
    {"cut", 4, std::string("960\0", 4)},
    {"exact", 5, std::string("9600\0", 5)},
    {"larger", 8, std::string("9600\0", 5)},
};

class SettingsBufferTest : public SettingsTest, public ::testing::WithParamInterface<BufferCase> {};

// Found twice: once from the file, once from the cache; neither writes past the size.
TEST_P(SettingsBufferTest, NeverWritesPastTheGivenSize) {
    const BufferCase& c = GetParam();
    const std::string file = write("serial_port_speed=9600\n");
    for (const char* source : {"file", "cache"}) {
        // Twice the largest size claimed, so a write past that size lands in bytes the test owns
        // and can compare.
        std::array<char, 16> value;
        value.fill(kUntouched);
        EXPECT_EQ(settings_get(file.c_str(), nullptr, "serial_port_speed", value.data(), c.size), 0)
            << source;
        std::string expected = c.written;
        // For "cut" this gives "960", a NUL and twelve '#'. With size 8 the three bytes after the
        // NUL must stay untouched too, so zero padding would fail.
        expected.resize(value.size(), kUntouched);
        EXPECT_EQ(std::string(value.data(), value.size()), expected) << source;
    }
}

INSTANTIATE_TEST_SUITE_P(Buffers, SettingsBufferTest, ::testing::ValuesIn(kBuffers),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsTest, CutAnswerLeavesTheCachedValueWhole) {
    const std::string file = write("k=123456\n");
    std::array<char, 3> small{};
    ASSERT_EQ(settings_get(file.c_str(), nullptr, "k", small.data(), small.size()), 0);
    EXPECT_STREQ(small.data(), "12");
    // The cut applies to the copy handed out; the kept value is still complete.
    EXPECT_EQ(ask(file, nullptr, "k"), found("123456"));
}

TEST_F(SettingsTest, NullValueBufferStillAnswers) {
    const std::string file = write("k=1\n");
    EXPECT_EQ(settings_get(file.c_str(), nullptr, "k", nullptr, 0), 0);
    EXPECT_EQ(settings_get(file.c_str(), nullptr, "j", nullptr, 512), -2);
    EXPECT_EQ(ask(file, nullptr, "k"), found("1"));
}

}  // namespace
