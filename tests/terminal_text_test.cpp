#include <gtest/gtest.h>

#include <string>

#include "report/terminal_text.h"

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
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(terminal_safe(name), shown) << shown;
        EXPECT_EQ(console_name(name, true), shown);
        EXPECT_EQ(console_name(name, false), name);
    }
}
