#include "report/html_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/file_replacement.h"
#include "report/html_page_parts.h"

namespace kestrivo {

using json = nlohmann::json;

namespace {

std::string escape_html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// JSON text made safe inside a script element. The browser's parser reads a script's text before any
// JSON parser does: "</script" ends it, and "<!--" followed later by "<script" makes it swallow the real
// closing tag, so the page shows no rows. No "<", ">" or "&" is left to start any of that: inside JSON
// strings (the only place they can occur) they become \u003c, \u003e and \u0026, which read back as
// the same characters. U+2028 and U+2029, which end a line in older script parsers, become \u2028 and
// \u2029.
std::string script_safe_json(const std::string& json_text) {
    std::string out;
    out.reserve(json_text.size());
    for (size_t i = 0; i < json_text.size(); ++i) {
        const char c = json_text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < json_text.size() && json_text[i + 1] == '\x80' &&
                   (json_text[i + 2] == '\xa8' || json_text[i + 2] == '\xa9')) {
            out += json_text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string percent(double share) { return format("%.1f%%", 100.0 * share); }

// The ROC curve of a labelled run: the share of fake files caught against the share of real files
// called AI, as the threshold falls from above every score to the lowest.
std::string roc_svg(const std::vector<LabelledScore>& scores) {
    std::vector<LabelledScore> sorted = scores;
    std::sort(sorted.begin(), sorted.end(),
              [](const LabelledScore& a, const LabelledScore& b) { return a.score > b.score; });
    double real = 0, fake = 0;
    for (const LabelledScore& s : sorted) (s.label == Label::fake ? fake : real) += 1;
    const int size = 260, margin = 36;
    const auto px = [&](double share) { return margin + share * (size - margin - 8); };
    const auto py = [&](double share) { return 8 + (1 - share) * (size - margin - 8); };
    std::string points = format("%.1f", px(0)) + "," + format("%.1f", py(0));
    double real_called = 0, fake_caught = 0;
    for (size_t i = 0; i < sorted.size();) {
        const double t = sorted[i].score;
        for (; i < sorted.size() && sorted[i].score == t; ++i)
            (sorted[i].label == Label::fake ? fake_caught : real_called) += 1;
        points += " " + format("%.1f", px(real_called / real)) + "," + format("%.1f", py(fake_caught / fake));
    }
    std::string svg = "<svg class=\"roc\" viewBox=\"0 0 " + std::to_string(size) + " " + std::to_string(size) +
                      "\" width=\"" + std::to_string(size) + "\" role=\"img\"><title>ROC curve</title>";
    svg += "<rect class=\"frame\" x=\"" + format("%.1f", px(0)) + "\" y=\"" + format("%.1f", py(1)) + "\" width=\"" +
           format("%.1f", px(1) - px(0)) + "\" height=\"" + format("%.1f", py(0) - py(1)) + "\"/>";
    svg += "<line class=\"chance\" x1=\"" + format("%.1f", px(0)) + "\" y1=\"" + format("%.1f", py(0)) + "\" x2=\"" +
           format("%.1f", px(1)) + "\" y2=\"" + format("%.1f", py(1)) + "\"/>";
    svg += "<polyline class=\"curve\" points=\"" + points + "\"/>";
    svg += "<text x=\"" + format("%.1f", (px(0) + px(1)) / 2) + "\" y=\"" + std::to_string(size - 6) +
           "\" text-anchor=\"middle\">real files called AI</text>";
    svg += "<text transform=\"rotate(-90)\" x=\"" + format("%.1f", -(py(0) + py(1)) / 2) +
           "\" y=\"12\" text-anchor=\"middle\">fake files caught</text></svg>";
    return svg;
}

// Score histograms per kind, 20 bins over [0, 1], each kind as shares of its own files.
std::string histogram_svg(const std::vector<LabelledScore>& scores) {
    constexpr int bins = 20;
    double real[bins] = {}, fake[bins] = {};
    double n_real = 0, n_fake = 0;
    for (const LabelledScore& s : scores) {
        const int bin = std::clamp(static_cast<int>(s.score * bins), 0, bins - 1);
        if (s.label == Label::fake) {
            fake[bin] += 1;
            n_fake += 1;
        } else {
            real[bin] += 1;
            n_real += 1;
        }
    }
    double top = 0;
    for (int b = 0; b < bins; ++b) top = std::max({top, real[b] / n_real, fake[b] / n_fake});
    const int width = 420, height = 200, left = 36, bottom = 28, inner_w = width - left - 8,
              inner_h = height - bottom - 8;
    const double bar = inner_w / static_cast<double>(bins);
    std::string svg = "<svg class=\"histogram\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                      "\" width=\"" + std::to_string(width) + "\" role=\"img\"><title>Scores per kind</title>";
    for (int b = 0; b < bins; ++b) {
        const double x = left + b * bar;
        const double hr = inner_h * real[b] / n_real / top, hf = inner_h * fake[b] / n_fake / top;
        svg += "<rect class=\"real-bar\" x=\"" + format("%.1f", x + 1) + "\" y=\"" + format("%.1f", 8 + inner_h - hr) +
               "\" width=\"" + format("%.1f", bar / 2 - 1) + "\" height=\"" + format("%.1f", hr) + "\"/>";
        svg += "<rect class=\"fake-bar\" x=\"" + format("%.1f", x + bar / 2) + "\" y=\"" +
               format("%.1f", 8 + inner_h - hf) + "\" width=\"" + format("%.1f", bar / 2 - 1) + "\" height=\"" +
               format("%.1f", hf) + "\"/>";
    }
    svg += "<rect class=\"frame\" x=\"" + std::to_string(left) + "\" y=\"8\" width=\"" + std::to_string(inner_w) +
           "\" height=\"" + std::to_string(inner_h) + "\"/>";
    for (double t : {0.0, 0.5, 1.0})
        svg += "<text x=\"" + format("%.1f", left + t * inner_w) + "\" y=\"" + std::to_string(height - 10) +
               "\" text-anchor=\"middle\">" + format("%.1f", t) + "</text>";
    svg += "<text x=\"" + std::to_string(left + inner_w / 2) + "\" y=\"" + std::to_string(height) +
           "\" text-anchor=\"middle\">P(fake)</text></svg>";
    return svg;
}

std::string evaluation_section(const Evaluation& e, const EvaluationSet& scores) {
    std::string html = "<h2>Evaluation on labelled folders</h2><table class=\"figures\">";
    const auto row = [&](const std::string& name, const std::string& value) {
        html += "<tr><td>" + name + "</td><td>" + value + "</td></tr>";
    };
    row("Labelled files scored", std::to_string(e.real) + " real, " + std::to_string(e.fake) + " fake (" +
                                     std::to_string(e.left_out) + " left out: no label, or no AI/REAL verdict)");
    row("Equal error rate",
        percent(e.eer) + (e.eer_threshold_above_all ? " (no threshold at or below the highest score)"
                                                    : " at threshold " + format("%.6g", e.eer_threshold)));
    row("At this run's threshold", std::to_string(e.true_ai) + " true AI, " + std::to_string(e.false_ai) +
                                       " false AI, " + std::to_string(e.true_real) + " true REAL, " +
                                       std::to_string(e.false_real) + " false REAL");
    row("At most 1% false AI", e.has_one_percent_threshold
                                   ? "threshold " + format("%.6g", e.one_percent_threshold) + ", catching " +
                                         percent(e.one_percent_caught) + " of fake files"
                                   : "no threshold (a real file has the highest score)");
    html += "</table><div class=\"plots\">" + roc_svg(scores.scores()) + " " + histogram_svg(scores.scores()) +
            "</div><div class=\"legend\"><span style=\"background:#1e7b34\"></span>real"
            "<span style=\"background:#b3261e\"></span>fake</div>";
    return html;
}

// The detector's own account of itself: where it was measured, what it is good and bad at, per family.
std::string card_section(const ModelCard& card) {
    std::string html = "<h2>About this detector</h2>";
    if (!card.summary.empty()) html += "<p>" + escape_html(card.summary) + "</p>";
    if (!card.evaluated_on.empty()) html += "<p>Measured on " + escape_html(card.evaluated_on);
    if (card.has_overall)
        html += (card.evaluated_on.empty() ? "<p>Measured" : std::string(":")) + " EER " + percent(card.eer) +
                ", at its default threshold " + percent(card.false_alarms) + " of real recordings called AI and " +
                percent(card.misses) + " of synthetic ones missed";
    if (!card.evaluated_on.empty() || card.has_overall) html += ".</p>";
    if (!card.families.empty()) {
        html += "<table class=\"figures\"><tr><th>Family</th><th>Kind</th><th>Files</th><th>Called AI</th></tr>";
        for (const ModelCard::Family& f : card.families)
            html += "<tr><td>" + escape_html(f.family) + "</td><td>" + escape_html(f.kind) + "</td><td>" +
                    std::to_string(f.files) + "</td><td>" + percent(f.called_ai) + "</td></tr>";
        html += "</table>";
    }
    return html + "\n";
}

}  // namespace

void HtmlReport::add(const std::string& name, const FileResult& r) {
    // Short keys: the page holds one row per file, 10,000 of them and more.
    const bool figures = result_has_figures(r);
    std::string notes;
    json row = {{"n", name},
                {"v", status_word(r.status)},
                {"p", figures && is_scored(r.status) ? json(r.p_fake) : json()},
                {"d", figures ? json(r.out_seconds) : json()},
                {"s", figures && r.vad_ran ? json(r.speech_ratio) : json()},
                {"r", result_notes(r, notes) ? json(notes) : json()}};
    json windows = json::array();
    for (const WindowScore& w : r.window_scores)
        windows.push_back({w.start_s, w.end_s, w.p_fake, r.vad_ran ? json(w.speech_share) : json()});
    row["w"] = std::move(windows);
    json regions = json::array();
    for (const SpeechRegion& s : r.speech_regions) regions.push_back({s.start_s, s.end_s});
    row["g"] = std::move(regions);
    if (!r.model_scores.empty()) {
        json models = json::array();
        for (size_t i = 0; i < r.model_scores.size(); ++i)
            models.push_back({i < facts_.members.size() ? facts_.members[i].file : std::string(), r.model_scores[i].p_fake});
        row["m"] = std::move(models);
    }
    const std::string text = (files_++ > 0 ? "," : "") + row.dump(-1, ' ', false, json::error_handler_t::replace);
    constexpr size_t block_bytes = 4 << 20;
    if (row_blocks_.empty() || row_blocks_.back().size() + text.size() > row_blocks_.back().capacity()) {
        row_blocks_.emplace_back();
        row_blocks_.back().reserve(std::max(block_bytes, text.size()));
    }
    row_blocks_.back() += text;
    ++verdicts_[status_word(r.status)];
}

std::string HtmlReport::page(const Evaluation* evaluation, const EvaluationSet* scores) const {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kestrivo report</title>";
    html += "<style>" + std::string(html_report_style) + "</style></head>\n<body data-threshold=\"" +
            format("%.9g", facts_.threshold) + "\">\n<h1>Kestrivo report</h1><div class=\"facts\">";
    html += facts_.detector ? "Detector " + escape_html(facts_.model_file) + " (sha256 " + facts_.model_sha256 + ")"
                            : std::string("Front end only (no detector)");
    if (!facts_.members.empty()) {
        html += ", a set of " + std::to_string(facts_.members.size()) + " models fused:";
        for (const ModelFacts& member : facts_.members)
            html += " " + escape_html(member.file) + " (weight " + format("%g", member.weight) + ", sha256 " +
                    escape_html(member.sha256) + ")";
    }
    html +=
        " &middot; threshold " + format("%.2f", facts_.threshold) + "</div>\n";
    if (card_) html += card_section(*card_);
    html += "<h2>Summary</h2><table class=\"counts\">";
    html += "<tr><td>Files</td><td>" + std::to_string(files_) + "</td></tr>";
    for (const auto& [verdict, count] : verdicts_)
        html += "<tr><td>" + escape_html(verdict) + "</td><td>" + std::to_string(count) + "</td></tr>";
    html += "</table>\n";
    if (evaluation && scores) html += evaluation_section(*evaluation, *scores) + "\n";
    html +=
        "<h2>Files</h2><p>Click a file to see its timeline: P(fake) per window against the threshold "
        "(dashed), speech shaded. Click a heading to sort.</p>\n<table id=\"files\"><thead><tr>"
        "<th data-key=\"i\">#</th><th data-key=\"n\">File</th><th data-key=\"v\">Verdict</th>"
        "<th data-key=\"p\">P(fake)</th><th data-key=\"d\">Seconds</th><th data-key=\"s\">Speech</th>"
        "<th>Windows</th></tr></thead><tbody></tbody></table>\n";
    std::string data = "[";
    for (const std::string& block : row_blocks_) data += block;
    data += "]";
    html += "<script type=\"application/json\" id=\"rows\">" + script_safe_json(data) + "</script>\n<script>" +
            std::string(html_report_script) + "</script>\n</body></html>\n";
    return html;
}

bool HtmlReport::write(const std::string& path, const Evaluation* evaluation, const EvaluationSet* scores,
                       std::string& error_text) const {
    return replace_file(path, page(evaluation, scores), error_text);
}

}  // namespace kestrivo
