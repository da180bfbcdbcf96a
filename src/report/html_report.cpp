#include "report/html_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/file_replacement.h"
#include "report/evaluation_charts.h"
#include "report/html_page_parts.h"
#include "report/json_text.h"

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

// A threshold taken from a score, in the digits that give that score back: passed to --threshold, a
// score that came from one model is the same float again.
std::string score_threshold_text(double score) { return shortest_text(score_value(score)); }

std::string evaluation_section(const Evaluation& e, const EvaluationSet& scores, float threshold) {
    std::string html = "<h2>Evaluation on labelled folders</h2><table class=\"figures\">";
    const auto row = [&](const std::string& name, const std::string& value) {
        html += "<tr><td>" + name + "</td><td>" + value + "</td></tr>";
    };
    row("Labelled files scored", std::to_string(e.real) + " real, " + std::to_string(e.fake) + " fake (" +
                                     std::to_string(e.left_out) + " left out: no label, or no AI/REAL verdict)");
    row("Equal error rate",
        percent(e.eer) + (e.eer_threshold_above_all ? " (no threshold at or below the highest score)"
                                                    : " at threshold " + score_threshold_text(e.eer_threshold)));
    row("At this run's threshold", std::to_string(e.true_ai) + " true AI, " + std::to_string(e.false_ai) +
                                       " false AI, " + std::to_string(e.true_real) + " true REAL, " +
                                       std::to_string(e.false_real) + " false REAL");
    row("At most 1% false AI", e.has_one_percent_threshold
                                   ? "threshold " + score_threshold_text(e.one_percent_threshold) + ", catching " +
                                         percent(e.one_percent_caught) + " of fake files"
                                   : "no threshold (a real file has the highest score)");
    // The EER point: where its threshold puts the files (none called AI when it is above every score).
    RocMark eer = e.eer_threshold_above_all ? RocMark{} : roc_point(scores.scores(), e.eer_threshold);
    eer.label = "EER " + percent(e.eer);
    // The run's own point: the verdicts it gave.
    const RocMark operating{e.real > 0 ? static_cast<double>(e.false_ai) / static_cast<double>(e.real) : 0.0,
                            e.fake > 0 ? static_cast<double>(e.true_ai) / static_cast<double>(e.fake) : 0.0,
                            "threshold " + shortest_text(threshold)};
    html += "</table><div class=\"plots\">" + roc_chart(scores.scores(), eer, operating) + " " +
            histogram_chart(scores.scores(), threshold, "threshold " + shortest_text(threshold)) +
            "</div><div class=\"legend\"><span style=\"background:#1e7b34\"></span>real"
            "<span style=\"background:#b3261e\"></span>fake<span class=\"dashed\"></span>the run's threshold</div>";
    return html;
}

// The detector's own account of itself: where it was measured, what it is good and bad at, per family.
std::string card_section(const ModelCard& card) {
    std::string html = "<details class=\"card\"><summary><h2>About this detector</h2></summary>";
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
    return html + "</details>\n";
}

}  // namespace

void HtmlReport::add(const std::string& name, const FileResult& r) {
    // Short keys: the page holds one row per file, 10,000 of them and more.
    const bool figures = result_has_figures(r);
    std::string notes;
    json row = {{"n", name},
                {"v", status_word(r.status)},
                {"p", figures && is_scored(r.status) ? json(score_value(r.p_fake)) : json()},
                {"d", figures ? json(r.out_seconds) : json()},
                {"s", figures && r.vad_ran ? json(r.speech_ratio) : json()},
                {"r", result_notes(r, notes) ? json(notes) : json()}};
    json windows = json::array();
    for (const WindowScore& w : r.window_scores)
        windows.push_back({w.start_s, w.end_s, single_precision(w.p_fake), r.vad_ran ? json(w.speech_share) : json()});
    row["w"] = std::move(windows);
    json regions = json::array();
    for (const SpeechRegion& s : r.speech_regions) regions.push_back({s.start_s, s.end_s});
    row["g"] = std::move(regions);
    if (!r.model_scores.empty()) {
        json models = json::array();
        for (size_t i = 0; i < r.model_scores.size(); ++i)
            models.push_back({i < facts_.members.size() ? facts_.members[i].file : std::string(), score_value(r.model_scores[i].p_fake)});
        row["m"] = std::move(models);
    }
    const std::string text = (files_++ > 0 ? "," : "") + json_text(row);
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
    const float threshold = static_cast<float>(facts_.threshold);
    html += "<style>" + std::string(html_report_style) + "</style></head>\n<body data-threshold=\"" +
            shortest_text(threshold) + "\">\n<h1>Kestrivo report</h1><div class=\"facts\">";
    html += facts_.detector ? "Detector " + escape_html(facts_.model_file) + " (sha256 " + facts_.model_sha256 + ")"
                            : std::string("Front end only (no detector)");
    if (!facts_.members.empty()) {
        html += ", a set of " + std::to_string(facts_.members.size()) + " models fused:";
        for (const ModelFacts& member : facts_.members)
            html += " " + escape_html(member.file) + " (weight " + shortest_text(member.weight) + ", sha256 " +
                    escape_html(member.sha256) + ")";
    }
    html += " &middot; threshold " + shortest_text(threshold) + "</div>\n";
    // The counts on one line and the files straight below them, in a box of their own height, so the
    // table is on the first screen and what follows it stays a short scroll away with 10,000 rows.
    html += "<ul class=\"counts\"><li>Files <b>" + std::to_string(files_) + "</b></li>";
    for (const auto& [verdict, count] : verdicts_)
        html += "<li>" + escape_html(verdict) + " <b>" + std::to_string(count) + "</b></li>";
    html += "</ul>\n";
    html +=
        "<h2>Files</h2><p>Click a file to see its timeline: P(fake) per window against the threshold "
        "(dashed), speech shaded. Click a heading to sort.</p>\n<div class=\"files\"><table id=\"files\"><thead><tr>"
        "<th data-key=\"i\">#</th><th data-key=\"n\">File</th><th data-key=\"v\">Verdict</th>"
        "<th data-key=\"p\">P(fake)</th><th data-key=\"d\">Seconds</th><th data-key=\"s\">Speech</th>"
        "<th>Windows</th></tr></thead><tbody></tbody></table></div>\n";
    if (evaluation && scores) html += evaluation_section(*evaluation, *scores, threshold) + "\n";
    if (card_) html += card_section(*card_);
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
