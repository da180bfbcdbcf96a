// The option table against the help the executable prints: one row per option, and the defaults shown
// there are the ones the run starts from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/option_table.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::run_program;

// The help's option rows: each starts on a line beginning "  -" and goes on over the more deeply
// indented lines after it.
std::vector<std::string> option_rows() {
    const ProgramRun help = run_program({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    std::vector<std::string> rows;
    bool in_row = false;
    std::istringstream in(help.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  -", 0) == 0) {
            rows.push_back(line);
            in_row = true;
        } else if (in_row && line.rfind("   ", 0) == 0) {
            rows.back() += "\n" + line;
        } else {
            in_row = false;
        }
    }
    return rows;
}

TEST(OptionTable, EveryEntryHasOneHelpRowThatShowsWhetherItTakesAValue) {
    const std::vector<std::string> rows = option_rows();
    for (const OptionSpec& option : option_table()) {
        SCOPED_TRACE(option.name);
        std::string names = std::string("  ") + option.name;
        if (option.alias != nullptr) names = names + ", " + option.alias;
        int found = 0;
        for (const std::string& row : rows) {
            if (row.rfind(names, 0) != 0 || (row[names.size()] != ' ' && row[names.size()] != ':')) continue;
            ++found;
            const std::string label = row.substr(0, row.find(": "));
            EXPECT_EQ(label.find(" <") != std::string::npos, takes_value(option)) << row;
        }
        EXPECT_EQ(found, 1);
    }
    // The help has no option row besides the table's.
    EXPECT_EQ(rows.size(), option_table().size());
}

TEST(OptionTable, DefaultsInTheHelpAreTheRecordDefaults) {
    const RunOptions defaults;
    const std::map<std::string, double> record = {
        {"--threshold", defaults.threshold},         {"--gpu", defaults.gpu_index},
        {"--vad-threshold", defaults.vad_threshold}, {"--vad-min-speech", defaults.vad_min_speech},
        {"--max-seconds", defaults.max_seconds},     {"--batch", defaults.window_batch},
    };
    std::map<std::string, std::string> shown;
    for (const std::string& row : option_rows()) {
        const size_t at = row.find("(default ");
        if (at == std::string::npos) continue;  // "(default: ..." describes a default found at run time
        const std::string name = row.substr(2, row.find_first_of(" ,", 2) - 2);
        shown[name] = row.substr(at + 9, row.find(')', at) - at - 9);
    }
    ASSERT_EQ(shown.size(), record.size());
    for (const auto& [name, text] : shown) {
        SCOPED_TRACE(name + " shows " + text);
        ASSERT_EQ(record.count(name), 1u);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        EXPECT_EQ(*end, '\0');
        // Equal to the record's value as far as the digits shown go.
        const size_t point = text.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        EXPECT_LE(std::fabs(value - record.at(name)), 0.5 * std::pow(10.0, -decimals));
    }
}

}  // namespace
