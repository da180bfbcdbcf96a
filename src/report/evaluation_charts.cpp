#include "report/evaluation_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrivo {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string text_at(double x, double y, const char* anchor, const std::string& text, const char* cls = nullptr) {
    return "<text" + (cls ? std::string(" class=\"") + cls + "\"" : std::string()) + " x=\"" + number(x) + "\" y=\"" +
           number(y) + "\" text-anchor=\"" + anchor + "\">" + text + "</text>";
}

std::string line(const char* cls, double x1, double y1, double x2, double y2) {
    return std::string("<line class=\"") + cls + "\" x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" +
           number(x2) + "\" y2=\"" + number(y2) + "\"/>";
}

std::string frame(double left, double top, double right, double bottom) {
    return "<rect class=\"frame\" x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" +
           number(right - left) + "\" height=\"" + number(bottom - top) + "\"/>";
}

std::string svg_open(const char* cls, int width, int height, const char* title) {
    return std::string("<svg class=\"") + cls + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" width=\"" + std::to_string(width) + "\" role=\"img\"><title>" + title +
           "</title>";
}

// "0", "0.25", "0.5": a tick on [0, 1] in as few digits as it needs.
std::string share_tick(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", share);
    return text;
}

}  // namespace

RocMark roc_point(const std::vector<LabelledScore>& scores, double t) {
    double real = 0, fake = 0, real_called = 0, fake_caught = 0;
    for (const LabelledScore& s : scores) {
        const bool fake_file = s.label == Label::fake;
        (fake_file ? fake : real) += 1;
        if (s.score >= t) (fake_file ? fake_caught : real_called) += 1;
    }
    return {real > 0 ? real_called / real : 0.0, fake > 0 ? fake_caught / fake : 0.0, std::string()};
}

std::string roc_chart(const std::vector<LabelledScore>& scores, const RocMark& eer, const RocMark& operating) {
    std::vector<LabelledScore> sorted = scores;
    std::sort(sorted.begin(), sorted.end(),
              [](const LabelledScore& a, const LabelledScore& b) { return a.score > b.score; });
    double real = 0, fake = 0;
    for (const LabelledScore& s : sorted) (s.label == Label::fake ? fake : real) += 1;

    const int width = 340, height = 320;
    const double left = 52, top = 10, right = 330, bottom = 272, pad = 8;
    const auto px = [&](double share) { return left + pad + share * (right - left - 2 * pad); };
    const auto py = [&](double share) { return bottom - pad - share * (bottom - top - 2 * pad); };

    std::string svg = svg_open("roc", width, height, "ROC curve");
    for (double share : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const std::string label = share_tick(100 * share) + "%";
        svg += line("grid", px(share), top, px(share), bottom) + line("grid", left, py(share), right, py(share));
        svg += text_at(px(share), bottom + 14, "middle", label, "tick-x");
        svg += text_at(left - 5, py(share) + 4, "end", label, "tick-y");
    }
    svg += frame(left, top, right, bottom);
    svg += line("chance", px(0), py(0), px(1), py(1));

    std::string points = number(px(0)) + "," + number(py(0));
    double real_called = 0, fake_caught = 0;
    for (size_t i = 0; i < sorted.size();) {
        const double t = sorted[i].score;
        for (; i < sorted.size() && sorted[i].score == t; ++i)
            (sorted[i].label == Label::fake ? fake_caught : real_called) += 1;
        points += " " + number(px(real > 0 ? real_called / real : 0)) + "," +
                  number(py(fake > 0 ? fake_caught / fake : 0));
    }
    svg += "<polyline class=\"curve\" points=\"" + points + "\"/>";

    // Labels go below and to the right of their point, where a ROC curve never is (it rises to the right
    // of a point and lies to its left below it); a second label on the same spot goes one line lower.
    // The EER point is a ring around where the threshold's dot would be, so both show when they meet.
    const auto mark = [&](const RocMark& m, const char* cls, double radius, double shift) {
        const double x = px(m.false_ai), y = py(m.caught);
        double label_y = y + 17 + shift;
        if (label_y > bottom - pad) label_y = y - 9 - shift;
        return "<circle class=\"" + std::string(cls) + "\" cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" +
               number(radius) + "\"/>" + text_at(x + 9, label_y, "start", m.label, cls);
    };
    const bool together = std::fabs(px(eer.false_ai) - px(operating.false_ai)) < 60 &&
                          std::fabs(py(eer.caught) - py(operating.caught)) < 14;
    svg += mark(eer, "eer-point", 7, 0) + mark(operating, "threshold-point", 3.5, together ? 14 : 0);

    svg += text_at((left + right) / 2, bottom + 34, "middle", "real files called AI", "axis");
    svg += "<text class=\"axis\" transform=\"rotate(-90)\" x=\"" + number(-(top + bottom) / 2) +
           "\" y=\"12\" text-anchor=\"middle\">fake files caught</text></svg>";
    return svg;
}

std::string histogram_chart(const std::vector<LabelledScore>& scores, double threshold,
                            const std::string& threshold_label) {
    constexpr int bins = 20;
    int real[bins] = {}, fake[bins] = {};
    for (const LabelledScore& s : scores) {
        const int bin = std::clamp(static_cast<int>(s.score * bins), 0, bins - 1);
        ++(s.label == Label::fake ? fake : real)[bin];
    }
    const int most = std::max(*std::max_element(real, real + bins), *std::max_element(fake, fake + bins));
    // A count axis of at most five steps of 1, 2 or 5 times a power of ten.
    int step = 1;
    for (int scale = 1;; scale *= 10) {
        const int steps[] = {scale, 2 * scale, 5 * scale};
        const int* fits = std::find_if(steps, steps + 3, [&](int s) { return most <= 5 * s; });
        if (fits != steps + 3) {
            step = *fits;
            break;
        }
    }
    const int axis_top = std::max(step, (most + step - 1) / step * step);

    const int width = 460, height = 232;
    const double left = 48, top = 22, right = 446, bottom = 188;
    const double bar = (right - left) / bins;
    const auto py = [&](double count) { return bottom - count * (bottom - top) / axis_top; };
    std::string svg = svg_open("histogram", width, height, "Files per score and kind");
    for (int count = 0; count <= axis_top; count += step) {
        svg += line("grid", left, py(count), right, py(count));
        svg += text_at(left - 5, py(count) + 4, "end", std::to_string(count), "tick-y");
    }
    for (int b = 0; b < bins; ++b) {
        const double x = left + b * bar;
        for (const bool fake_bar : {false, true}) {
            const int count = (fake_bar ? fake : real)[b];
            if (count == 0) continue;
            svg += std::string("<rect class=\"") + (fake_bar ? "fake-bar" : "real-bar") + "\" x=\"" +
                   number(x + (fake_bar ? bar / 2 : 1)) + "\" y=\"" + number(py(count)) + "\" width=\"" +
                   number(bar / 2 - 1) + "\" height=\"" + number(bottom - py(count)) + "\"><title>" +
                   std::to_string(count) + (fake_bar ? " fake" : " real") + " file(s) from " + share_tick(b * 0.05) +
                   " to " + share_tick((b + 1) * 0.05) + "</title></rect>";
        }
    }
    svg += frame(left, top, right, bottom);
    for (double share : {0.0, 0.25, 0.5, 0.75, 1.0})
        svg += text_at(left + share * (right - left), bottom + 14, "middle", share_tick(share), "tick-x");

    const double tx = left + std::clamp(threshold, 0.0, 1.0) * (right - left);
    svg += line("threshold", tx, top, tx, bottom);
    const char* anchor = threshold > 0.8 ? "end" : threshold < 0.2 ? "start" : "middle";
    svg += text_at(tx, top - 6, anchor, threshold_label, "threshold-label");

    svg += text_at((left + right) / 2, bottom + 34, "middle", "P(fake)", "axis");
    svg += "<text class=\"axis\" transform=\"rotate(-90)\" x=\"" + number(-(top + bottom) / 2) +
           "\" y=\"12\" text-anchor=\"middle\">files</text></svg>";
    return svg;
}

}  // namespace kestrivo
