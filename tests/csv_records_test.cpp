// The CSV record reader against hand-written files: quoting, line feeds and CRs inside fields, line ends,
// and records cut short.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/csv_records.h"

using namespace kestrivo;

namespace {

// text is the raw input of the record, quotes and line end included, so the texts of a case joined
// together give back its input, while fields holds the decoded values.
struct Expected {
    std::vector<std::string> fields;
    std::string text;
    // False when the input ends before the line feed that closes the record. A line feed inside
    // open quotes does not close it, so the last case ends in one and is still unterminated.
    bool terminated;
};

std::vector<CsvRecord> read_all(const std::string& input) {
    std::istringstream in(input);
    CsvRecordReader reader(in);
    std::vector<CsvRecord> records;
    // The same object is passed to next() again and again, so a call has to replace what the
    // record before left in it.
    CsvRecord record;
    while (reader.next(record)) records.push_back(record);
    return records;
}

TEST(CsvRecords, FieldsTextAndEndsOfEachRecord) {
    // In these cases a CR is dropped from a field only as part of a CRLF outside quotes, and a
    // quote in mid-field, as in x"y, is an ordinary character.
    const struct {
        std::string input;
        std::vector<Expected> records;
    } cases[] = {
        {"", {}},
        {"a,b\n", {{{"a", "b"}, "a,b\n", true}}},
        {"a,b\nc\n", {{{"a", "b"}, "a,b\n", true}, {{"c"}, "c\n", true}}},
        {"\n", {{{""}, "\n", true}}},
        {",,\n", {{{"", "", ""}, ",,\n", true}}},
        {"\"x, y\",z\n", {{{"x, y", "z"}, "\"x, y\",z\n", true}}},
        {"\"line\nfeed\",2\n3\n", {{{"line\nfeed", "2"}, "\"line\nfeed\",2\n", true}, {{"3"}, "3\n", true}}},
        {"\"say \"\"hi\"\"\",1\n", {{{"say \"hi\"", "1"}, "\"say \"\"hi\"\"\",1\n", true}}},
        {"\"\"\"\"\n", {{{"\""}, "\"\"\"\"\n", true}}},
        {"a,b\r\nc\r\n", {{{"a", "b"}, "a,b\r\n", true}, {{"c"}, "c\r\n", true}}},
        {"a\rb,c\n", {{{"a\rb", "c"}, "a\rb,c\n", true}}},
        {"\"cr\r\"\n", {{{"cr\r"}, "\"cr\r\"\n", true}}},
        {"x\"y,z\n", {{{"x\"y", "z"}, "x\"y,z\n", true}}},
        {"'=1+2,\xc3\xa9\n", {{{"'=1+2", "\xc3\xa9"}, "'=1+2,\xc3\xa9\n", true}}},
        // Cut short: at the end of a line, inside a field, inside quotes.
        {"a,b\nc,d", {{{"a", "b"}, "a,b\n", true}, {{"c", "d"}, "c,d", false}}},
        {"a,b\nc,", {{{"a", "b"}, "a,b\n", true}, {{"c", ""}, "c,", false}}},
        {"\"open\nquote,1\n", {{{"open\nquote,1\n"}, "\"open\nquote,1\n", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const std::vector<CsvRecord> records = read_all(c.input);
        // Stops on a wrong count, since the loop below indexes both lists with the same i.
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].fields, c.records[i].fields) << "record " << i;
            EXPECT_EQ(records[i].text, c.records[i].text) << "record " << i;
            EXPECT_EQ(records[i].terminated, c.records[i].terminated) << "record " << i;
        }
    }
}

}  // namespace
