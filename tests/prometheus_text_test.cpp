// Metrics text as Prometheus's exposition format (0.0.4) writes it; the service's whole /metrics page is
// read back by prometheus_client's own parser in tests/service.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "report/prometheus_text.h"

using namespace kestrivo;

namespace {

// Label values have quotes, backslashes and line feeds escaped, the help text here its backslash
// and line feed. An empty label value is still written, as x="", and a whole value such as 3 has
// no decimal point.
TEST(PrometheusText, FamiliesWithEscapedLabelsAndWholeCounts) {
    EXPECT_EQ(metric_family("files_total", "counter", "Files by verdict\\kind\nnext",
                            {{{{"verdict", "AI"}}, 3}, {{{"path", "a\"b\\c\nd"}, {"x", ""}}, 0.25}}),
              "# HELP files_total Files by verdict\\\\kind\\nnext\n"
              "# TYPE files_total counter\n"
              "files_total{verdict=\"AI\"} 3\n"
              "files_total{path=\"a\\\"b\\\\c\\nd\",x=\"\"} 0.25\n");
    // A sample without labels has no braces after the name.
    EXPECT_EQ(metric_family("queue", "gauge", "Waiting", {{{}, 0}}), "# HELP queue Waiting\n# TYPE queue gauge\nqueue 0\n");
    // A family with no samples still gets its two header lines.
    EXPECT_EQ(metric_family("empty", "counter", "None yet", {}), "# HELP empty None yet\n# TYPE empty counter\n");
}

TEST(PrometheusText, HistogramBucketsAreCumulativeWithInfSumAndCount) {
    // The bounds 0.1 and 1 carry the counts 2 and 3, already cumulative, so they are printed as
    // given and not summed to 5. The 4 serves as both the +Inf bucket and the count.
    const HistogramFigures figures{{0.1, 1}, {2, 3}, 4, 7.5};
    EXPECT_EQ(histogram_family("decode_seconds", "Seconds", figures),
              "# HELP decode_seconds Seconds\n"
              "# TYPE decode_seconds histogram\n"
              "decode_seconds_bucket{le=\"0.1\"} 2\n"
              "decode_seconds_bucket{le=\"1\"} 3\n"
              "decode_seconds_bucket{le=\"+Inf\"} 4\n"
              "decode_seconds_sum 7.5\n"
              "decode_seconds_count 4\n");
}

TEST(PrometheusText, NotANumberAndInfinitiesAreSpelledOut) {
    EXPECT_EQ(metric_family("g", "gauge", "h", {{{}, std::nan("")}, {{}, INFINITY}, {{}, -INFINITY}}),
              "# HELP g h\n# TYPE g gauge\ng NaN\ng +Inf\ng -Inf\n");
}

}  // namespace
