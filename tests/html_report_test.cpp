// The HTML report in a real browser: Debian's Chromium, driven headless by playwright-core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "report/html_report.h"
#include "support/runtime_fixtures.h"
#include "support/status_printing.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using nlohmann::json;

const std::string checker = std::string(KESTRIVO_SOURCE_DIR) + "/tests/browser/report_page_check.cjs";

json check_page(const std::string& page, int rows_to_open, const std::string& screenshot = "") {
    const char* playwright = std::getenv("KESTRIVO_PLAYWRIGHT");
    EXPECT_NE(playwright, nullptr) << "KESTRIVO_PLAYWRIGHT must name the playwright-core folder (tools/setup.sh test "
                                      "installs it and sets it)";
    if (!playwright) return json();
    std::vector<std::string> args = {checker, page, std::to_string(rows_to_open)};
    if (!screenshot.empty()) args.push_back(screenshot);
    const ProgramRun run =
        test_support::run_program(args, {std::string("KESTRIVO_PLAYWRIGHT=") + playwright}, "/usr/bin/node");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.exit_code == 0 ? json::parse(run.out) : json();
}

}  // namespace

// A labelled run through the program: every file a row, a timeline for each opened row, the evaluation's
// plots, sorting by P(fake), and nothing fetched or failing in the page.
TEST(HtmlReport, TheProgramsReportWorksInABrowser) {
    TempDir dir;
    // A folder named "a<" puts "</script>" into a file's path: the page must not end its data there.
    std::filesystem::create_directories(dir.file("in/real/a<"));
    std::filesystem::create_directories(dir.file("in/fake"));
    const std::string speech = std::string(KESTRIVO_FIXTURES) + "/speech/";
    std::filesystem::copy_file(speech + "short_16000hz.wav", dir.file("in/real/a</script> b.wav"));
    std::filesystem::copy_file(speech + "long_8000hz.wav", dir.file("in/fake/long.wav"));
    write_file(dir, "in/broken.wav", "no audio");
    const ProgramRun run = test_support::run_program(
        {dir.file("in"), "-r", "--cpu", "--model", model_fixture("static64000.onnx"), "--html", dir.file("r.html")});
    ASSERT_NE(run.exit_code, 1) << run.err;

    const json page = check_page(dir.file("r.html"), 2);
    ASSERT_FALSE(page.is_null());
    EXPECT_EQ(page["rows"], 3);
    EXPECT_EQ(page["timelines_before"], 0) << "timelines are drawn only when a row is opened";
    EXPECT_EQ(page["timelines"], 2);
    EXPECT_GE(page["timeline_windows"].get<int>(), 2);
    EXPECT_EQ(page["evaluation_plots"], 2);
    EXPECT_TRUE(page["sorted_descending"].get<bool>());
    EXPECT_EQ(page["errors"], json::array());
}

// Ten thousand rows: the page loads, and opening a row draws only that file's timeline.
TEST(HtmlReport, TenThousandRowsStayUsable) {
    RunFacts facts;
    facts.threshold = 0.5;
    HtmlReport report(facts);
    for (int i = 0; i < 10000; ++i) {
        FileResult r;
        r.status = i % 3 == 0 ? Status::ai : Status::real;
        r.p_fake = (i % 100) / 100.0;
        r.out_seconds = 6.0;
        r.windows = 2;
        r.window_scores = {{0.0, 4.0, static_cast<float>(r.p_fake), 0.5}, {2.0, 6.0, 0.1f, 0.5}};
        report.add("corpus/file_" + std::to_string(i) + ".wav", r);
    }
    TempDir dir;
    std::string error;
    ASSERT_TRUE(report.write(dir.file("big.html"), nullptr, nullptr, error)) << error;
    const json page = check_page(dir.file("big.html"), 3);
    ASSERT_FALSE(page.is_null());
    EXPECT_EQ(page["rows"], 10000);
    EXPECT_EQ(page["timelines"], 3);
    EXPECT_EQ(page["timeline_windows"], 6);
    EXPECT_TRUE(page["sorted_descending"].get<bool>());
    EXPECT_EQ(page["first_after_sort"], "0.9900");
    EXPECT_EQ(page["errors"], json::array());
}

// Names that read as markup to the browser's HTML parser: "<!--" and a later "<script" put a script
// element's text in a state where its real end tag is taken as text, so the page would show no rows.
// The embedded data holds no "<", ">" or "&" at all, reads back (with Python's JSON parser) as the
// names, and the browser shows every row with its name as it is.
TEST(HtmlReport, NamesThatLookLikeMarkupKeepThePageWhole) {
    const std::vector<std::string> names = {
        "in/<!--a.wav",
        "in/b <script>.wav",
        "in/</script><script>x=1</script>.wav",
        "in/-->&amp;&lt;.wav",
        "in/line\xe2\x80\xa8para\xe2\x80\xa9.wav",  // U+2028 and U+2029
        "in/<!--<script>--><!-- -->.wav",
    };
    RunFacts facts;
    HtmlReport report(facts);
    for (const std::string& name : names) {
        FileResult r;
        r.status = Status::real;
        r.p_fake = 0.25;
        report.add(name, r);
    }
    TempDir dir;
    std::string error;
    ASSERT_TRUE(report.write(dir.file("r.html"), nullptr, nullptr, error)) << error;

    const std::string html = test_support::slurp(dir.file("r.html"));
    const std::string open_tag = "<script type=\"application/json\" id=\"rows\">";
    const size_t from = html.find(open_tag) + open_tag.size(), to = html.find("</script>", from);
    ASSERT_NE(to, std::string::npos);
    const std::string data = html.substr(from, to - from);
    EXPECT_EQ(data.find_first_of("<>&"), std::string::npos) << data;
    EXPECT_EQ(data.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(data.find("\xe2\x80\xa9"), std::string::npos);
    write_file(dir, "data.json", data);
    const ProgramRun python = test_support::run_program(
        {"-c", "import json,sys\nfor row in json.load(open(sys.argv[1], encoding='utf-8')):\n"
         "    sys.stdout.buffer.write(row['n'].encode() + b'\\n')",
         dir.file("data.json")},
        {}, "/usr/bin/python3");
    std::string expected;
    for (const std::string& name : names) expected += name + "\n";
    EXPECT_EQ(python.out, expected) << python.err;

    const json page = check_page(dir.file("r.html"), 1);
    ASSERT_FALSE(page.is_null());
    EXPECT_EQ(page["rows"], names.size());
    EXPECT_EQ(page["names"].get<std::vector<std::string>>(), names);
    EXPECT_EQ(page["errors"], json::array());
}
