// Library messages made fit for a one-line reason: colour codes and other terminal sequences gone, white
// space folded.
#include <gtest/gtest.h>

#include "platform/library_message.h"

using namespace kestrivo;

TEST(LibraryMessage, TerminalSequencesGoAndLinesFold) {
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, ""},
        {"plain text\n", "plain text"},
        {"two\n  lines \r\n end  \n", "two lines end"},
        // The runtime's own printer: bold red, the text, a reset on a line of its own.
        {"\x1b[1;31m2026-12-17 [E:onnxruntime:Kestrivo] Failed to load library\n\x1b[m\n",
         "2026-12-17 [E:onnxruntime:Kestrivo] Failed to load library"},
        {"a\x1b[0mb\x1b[38;5;196mc", "abc"},
        {"title \x1b]0;window title\x07kept", "title kept"},
        {"link \x1b]8;;http://x\x1b\\text\x1b]8;;\x1b\\ done", "link text done"},
        {"cursor\x1b" "7 saved", "cursor saved"},
        {"cut short \x1b[", "cut short"},
        {"lone escape at the end \x1b", "lone escape at the end"},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(library_message(text), line) << (text ? text : "null");
}
