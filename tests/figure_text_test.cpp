// Texts that compare two numbers read as the comparison holds: rounding never makes "2.496 < 2.5" read
// "2.50 < 2.50", nor a REAL verdict read as a score at or above its threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pipeline/speech_rule.h"
#include "platform/figure_text.h"
#include "report/console_report.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(FigureText, FiguresReadAsTheirComparison) {
    const struct {
        double smaller, larger;
        int decimals;
        std::string smaller_text, larger_text;
    } strict[] = {
        {0.25, 0.5, 2, "0.25", "0.50"},                  // apart already
        {2.496, 2.5, 2, "2.496", "2.500"},               // "2.50 < 2.50" otherwise
        {16777.216, 16777.2160625, 1, "16777.2160", "16777.2161"},
        {0.0, 1e-30, 2, "0", "1.0000000000000001e-30"},  // beyond 20 decimals: significant digits
        {1.0, std::nextafter(1.0, 2.0), 1, "1.0000000000000000", "1.0000000000000002"},
    };
    for (const auto& c : strict) {
        std::string a, b;
        strict_figures(c.smaller, c.larger, c.decimals, a, b);
        EXPECT_EQ(a, c.smaller_text);
        EXPECT_EQ(b, c.larger_text);
        EXPECT_LT(read_back(a), read_back(b)) << a << " " << b;
    }

    const struct {
        double value, bound;
        int decimals;
        std::string text;
    } above[] = {
        {7200.0, 3600.0, 1, "7200.0"},
        {3600.0000625, 3600.0, 1, "3600.0001"},
        {0.1235, 0.1234567, 1, "0.1235"},
    };
    for (const auto& c : above) {
        EXPECT_EQ(figure_above(c.value, c.bound, c.decimals), c.text);
        EXPECT_GT(read_back(figure_above(c.value, c.bound, c.decimals)), c.bound);
    }

    // "%g" where it reads back exactly, more digits where it does not.
    for (const auto& [value, text] : {std::pair<double, std::string>{0.3, "0.3"}, {1e-6, "1e-06"}, {2.5, "2.5"},
                                      {0.1234567, "0.1234567"}, {1.0 / 3.0, "0.3333333333333333"}}) {
        EXPECT_EQ(exact_figure(value), text);
        EXPECT_EQ(read_back(exact_figure(value)), value);
    }
}

TEST(FigureText, TheSpeechRuleReadsTrue) {
    const struct {
        uint64_t chunks;
        double min_speech;
        std::string reason;
    } cases[] = {
        {0, 0.5, "speech 0.00s < 0.50s min (0/100 chunks)"},
        {78, 2.5, "speech 2.496s < 2.500s min (78/100 chunks)"},  // 78 chunks of 32 ms
        {15, 0.4801, "speech 0.4800s < 0.4801s min (15/100 chunks)"},
    };
    for (const auto& c : cases) {
        FileResult r;
        r.vad_ran = true;
        r.vad_chunks = 100;
        r.vad_speech_chunks = c.chunks;
        r.speech_s = 0.032 * static_cast<double>(c.chunks);
        ASSERT_TRUE(apply_speech_rule(r, c.min_speech));
        EXPECT_EQ(r.status, Status::no_speech);
        EXPECT_EQ(r.reason, c.reason);
    }
}

std::string verdict_line(Status status, double p_fake, float threshold) {
    FileResult r;
    r.status = status;
    r.p_fake = p_fake;
    r.windows = 1;
    r.normalized = true;
    AnalysisSettings settings;
    settings.threshold = threshold;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    print_file_details(f, "a.wav", r, settings, false);
    std::fclose(f);
    const std::string text(buffer, size);
    std::free(buffer);
    const size_t at = text.find("  verdict   : ");
    return text.substr(at, text.find('\n', at) - at);
}

TEST(FigureText, TheVerdictLineReadsAsItsVerdict) {
    const struct {
        Status status;
        double p_fake;
        float threshold;
        std::string line;
    } cases[] = {
        {Status::ai, 0.75, 0.5f, "  verdict   : AI   P(fake)=0.7500  (threshold 0.50, MAX over 1 window(s))"},
        {Status::real, 0.49996, 0.5f, "  verdict   : REAL   P(fake)=0.49996  (threshold 0.50000, MAX over 1 window(s))"},
        {Status::ai, 0.4952, 0.4951f, "  verdict   : AI   P(fake)=0.4952  (threshold 0.4951, MAX over 1 window(s))"},
        {Status::real, 0.5049, 0.505f, "  verdict   : REAL   P(fake)=0.5049  (threshold 0.5050, MAX over 1 window(s))"},
    };
    for (const auto& c : cases) EXPECT_EQ(verdict_line(c.status, c.p_fake, c.threshold), c.line);
}

}  // namespace
