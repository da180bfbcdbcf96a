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

namespace {

FileResult scored(double p_fake, double seconds) {
    FileResult r;
    r.status = p_fake >= 0.6895 ? Status::ai : Status::real;
    r.p_fake = p_fake;
    r.src_sr = 16000;
    r.src_channels = 1;
    r.src_seconds = r.out_seconds = seconds;
    r.windows = 1;
    r.window_scores = {{0.0, seconds, static_cast<float>(p_fake), 0.0}};
    return r;
}

}  // namespace

// A timeline's time ticks are whole multiples of a round step, written with the step's decimals: no
// sum of steps shows as 0.6000000000000001 s.
TEST(HtmlReport, TimelineTicksFallOnRoundValues) {
    const struct {
        double seconds;
        std::vector<std::string> ticks;
    } cases[] = {
        {0.25, {"0.00 s", "0.05 s", "0.10 s", "0.15 s", "0.20 s", "0.25 s"}},
        {0.7, {"0.0 s", "0.1 s", "0.2 s", "0.3 s", "0.4 s", "0.5 s", "0.6 s", "0.7 s"}},
        {2.3, {"0.0 s", "0.2 s", "0.4 s", "0.6 s", "0.8 s", "1.0 s", "1.2 s", "1.4 s", "1.6 s", "1.8 s", "2.0 s", "2.2 s"}},
        {7.0, {"0 s", "1 s", "2 s", "3 s", "4 s", "5 s", "6 s", "7 s"}},
        {95.0, {"0 s", "10 s", "20 s", "30 s", "40 s", "50 s", "60 s", "70 s", "80 s", "90 s"}},
        {3700.0, {"0:00", "10:00", "20:00", "30:00", "40:00", "50:00", "1:00:00"}},
    };
    RunFacts facts;
    HtmlReport report(facts);
    for (const auto& c : cases) report.add("in/" + std::to_string(c.seconds) + ".wav", scored(0.25, c.seconds));
    TempDir dir;
    std::string error;
    ASSERT_TRUE(report.write(dir.file("r.html"), nullptr, nullptr, error)) << error;
    const json page = check_page(dir.file("r.html"), std::size(cases));
    ASSERT_FALSE(page.is_null());
    ASSERT_EQ(page["timeline_ticks"].size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(page["timeline_ticks"][i].get<std::vector<std::string>>(), cases[i].ticks) << cases[i].seconds;
}

// The page of a labelled run as a user sees it first: the threshold in its exact digits, the counts and
// the files on the first screen, the model card folded below them; a ROC curve with tick values and its
// EER and threshold points marked and labelled, drawn inside its frame even when it is perfect; a
// histogram with a count axis and the threshold. A screenshot is left in the test's working folder.
TEST(HtmlReport, ChartsShowTheirNumbers) {
    const struct {
        const char* what;
        std::vector<double> real, fake;
        std::vector<std::string> roc_labels, counts;
    } cases[] = {
        {"separated", {0.1, 0.2, 0.3}, {0.8, 0.9}, {"EER 0.0%", "threshold 0.6895"}, {"0", "1"}},
        // At 0.7 one real file of four is called AI and two fake files of eight are missed.
        {"overlapping", {0.12, 0.14, 0.4, 0.7}, {0.3, 0.5, 0.75, 0.96, 0.97, 0.98, 0.99, 0.995},
         {"EER 25.0%", "threshold 0.6895"}, {"0", "1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunFacts facts;
        facts.threshold = 0.6895f;
        facts.detector = true;
        facts.model_file = "detector.onnx";
        facts.model_sha256 = std::string(64, 'a');
        HtmlReport report(facts);
        ModelCard card;
        card.summary = "A detector for tests.";
        card.families = {{"phone", "real", 4, 0.25}, {"espeak", "fake", 8, 0.875}};
        report.describe_model(card);
        EvaluationSet labelled;
        for (const auto& [kind, scores] : {std::pair{"real", c.real}, std::pair{"fake", c.fake}})
            for (size_t i = 0; i < scores.size(); ++i) {
                const std::string name = std::string("in/") + kind + "/" + std::to_string(i) + ".wav";
                const FileResult r = scored(scores[i], 3.0);
                report.add(name, r);
                labelled.add(name, r);
            }
        ASSERT_TRUE(labelled.ready());
        const Evaluation evaluation = labelled.evaluate();
        TempDir dir;
        std::string error;
        ASSERT_TRUE(report.write(dir.file("r.html"), &evaluation, &labelled, error)) << error;
        const json page = check_page(dir.file("r.html"), 0, std::string("html_report_") + c.what + ".png");
        ASSERT_FALSE(page.is_null());

        EXPECT_NE(page["facts"].get<std::string>().find("threshold 0.6895"), std::string::npos) << page["facts"];
        EXPECT_LT(page["files_table_top"].get<double>(), 300);
        ASSERT_EQ(page["card"].size(), 1u);
        EXPECT_FALSE(page["card"][0]["open"].get<bool>());
        EXPECT_TRUE(page["card"][0]["after_files"].get<bool>());

        const json& roc = page["roc"];
        const std::vector<std::string> percents = {"0%", "25%", "50%", "75%", "100%"};
        EXPECT_EQ(roc["ticks_x"].get<std::vector<std::string>>(), percents);
        EXPECT_EQ(roc["ticks_y"].get<std::vector<std::string>>(), percents);
        EXPECT_EQ(roc["eer_points"], 1);
        EXPECT_EQ(roc["threshold_points"], 1);
        EXPECT_EQ(roc["labels"].get<std::vector<std::string>>(), c.roc_labels);
        // The curve keeps clear of the frame on every side.
        EXPECT_GT(roc["curve"]["x"].get<double>(), roc["frame"]["x"].get<double>() + 2);
        EXPECT_GT(roc["curve"]["y"].get<double>(), roc["frame"]["y"].get<double>() + 2);
        EXPECT_LT(roc["curve"]["right"].get<double>(), roc["frame"]["right"].get<double>() - 2);
        EXPECT_LT(roc["curve"]["bottom"].get<double>(), roc["frame"]["bottom"].get<double>() - 2);

        const json& histogram = page["histogram"];
        EXPECT_EQ(histogram["ticks_x"].get<std::vector<std::string>>(),
                  (std::vector<std::string>{"0", "0.25", "0.5", "0.75", "1"}));
        EXPECT_EQ(histogram["ticks_y"].get<std::vector<std::string>>(), c.counts);
        EXPECT_EQ(histogram["threshold_lines"], 1);
        EXPECT_EQ(histogram["threshold_label"].get<std::vector<std::string>>(), std::vector<std::string>{"threshold 0.6895"});
        EXPECT_EQ(page["errors"], json::array());
    }
}
