#include <gtest/gtest.h>

#include <string>

#include "report/terminal_text.h"
#include "support/run_program.h"

using namespace kestrivo;

TEST(TerminalText, ControlBytesAreEscapedAndTextIsKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain/name.wav", "plain/name.wav"},
        {"two\nlines.wav", "two\\nlines.wav"},
        {"cr\rtab\t.wav", "cr\\rtab\\t.wav"},
        {"\x1b[2J\x1b]0;title\x07.wav", "\\x1b[2J\\x1b]0;title\\x07.wav"},
        {std::string("nul\0.wav", 8), "nul\\x00.wav"},
        {"del\x7f.wav", "del\\x7f.wav"},
        {"csi\xc2\x9b"
         "31m.wav",
         "csi\\xc2\\x9b31m.wav"},           // U+009B, the C1 form of ESC [
        {"lone\x9b.wav", "lone\\x9b.wav"},  // no part of valid UTF-8
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4.wav", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4.wav"},
        {"nbsp\xc2\xa0.wav", "nbsp\xc2\xa0.wav"},
        {"back\\slash.wav", "back\\slash.wav"},
        // Bidirectional controls would reorder the line: "\u202e" turns "REAL" after it into "LAER".
        {"a\xe2\x80\xae.wav", "a\\xe2\\x80\\xae.wav"},    // U+202E right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},  // U+2066 and U+2069, an isolate
        {"rlm\xe2\x80\x8f", "rlm\\xe2\\x80\\x8f"},         // U+200F
        {"alm\xd8\x9c", "alm\\xd8\\x9c"},                   // U+061C, the Arabic letter mark
        {"zw\xe2\x80\x8bsp", "zw\\xe2\\x80\\x8bsp"},       // U+200B zero width space
        {"bom\xef\xbb\xbf", "bom\\xef\\xbb\\xbf"},         // U+FEFF
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9"},
        {"tag\xf3\xa0\x81\x81", "tag\\xf3\\xa0\\x81\\x81"},  // U+E0041, an invisible tag letter
        {"arabic \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "arabic \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"},
        {"hebrew \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "hebrew \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(terminal_safe(name), shown) << shown;
        EXPECT_EQ(console_name(name, true), shown);
        EXPECT_EQ(console_name(name, false), name);
    }
}

namespace {

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace

// Held against Python's Unicode database: every control, format character and line or paragraph
// separator is escaped, and every other assigned character is kept. (A character Python's older
// database does not know yet may be escaped.)
TEST(TerminalText, InvisibleCharactersFollowTheUnicodeDatabase) {
    // One letter per code point: 'e' must be escaped, 'u' is unassigned there, 'k' must be kept.
    const ProgramRun python = test_support::run_program(
        {"-c",
         "import sys, unicodedata\n"
         "def kind(cp):\n"
         "    c = unicodedata.category(chr(cp))\n"
         "    return 'e' if c in ('Cc', 'Cf', 'Zl', 'Zp') else 'u' if c in ('Cn', 'Cs') else 'k'\n"
         "sys.stdout.write(''.join(kind(cp) for cp in range(0x110000)))"},
        {}, "/usr/bin/python3");
    ASSERT_EQ(python.exit_code, 0) << python.err;
    ASSERT_EQ(python.out.size(), 0x110000u);
    size_t escaped = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        const char kind = python.out[cp];
        if (kind == 'u') continue;
        const std::string text = utf8(cp);
        const bool kept = terminal_safe(text) == text;
        EXPECT_EQ(kept, kind == 'k') << std::hex << static_cast<unsigned>(cp);
        escaped += !kept;
    }
    EXPECT_GT(escaped, 200u);
}
