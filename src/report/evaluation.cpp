#include "report/evaluation.h"

#include <algorithm>
#include <cmath>

#include "platform/paths.h"

namespace kestrivo {

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Label folder_label(const std::string& folder) {
    const std::string name = lower(folder);
    if (name == "real" || name == "bonafide" || name == "human") return Label::real;
    if (name == "fake" || name == "spoof" || name == "ai" || name == "synthetic") return Label::fake;
    return Label::none;
}

}  // namespace

Label path_label(const std::string& path) {
    // Folders from the one holding the file outwards; the file's own name is no label.
    size_t end = path.find_last_of(path_separators());
    while (end != std::string::npos && end > 0) {
        const size_t start = path.find_last_of(path_separators(), end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const Label label = folder_label(path.substr(from, end - from));
        if (label != Label::none) return label;
        if (start == std::string::npos) break;
        end = start;
    }
    return Label::none;
}

void EvaluationSet::add(const std::string& path, const FileResult& result) {
    const Label label = path_label(path);
    if (label == Label::none || !is_scored(result.status)) {
        ++left_out_;
        return;
    }
    scores_.push_back({label, result.p_fake});
    called_ai_.push_back(result.status == Status::ai);
}

bool EvaluationSet::ready() const {
    const auto has = [this](Label l) {
        return std::any_of(scores_.begin(), scores_.end(), [l](const LabelledScore& s) { return s.label == l; });
    };
    return has(Label::real) && has(Label::fake);
}

Evaluation EvaluationSet::evaluate() const { return evaluate_scores(scores_, called_ai_, left_out_); }

Evaluation evaluate_scores(const std::vector<LabelledScore>& scores, const std::vector<bool>& called_ai,
                           size_t left_out) {
    Evaluation e;
    e.left_out = left_out;
    for (size_t i = 0; i < scores.size(); ++i) {
        const bool fake = scores[i].label == Label::fake;
        ++(fake ? e.fake : e.real);
        if (called_ai[i])
            ++(fake ? e.true_ai : e.false_ai);
        else
            ++(fake ? e.false_real : e.true_real);
    }
    if (e.real == 0 || e.fake == 0) return e;

    // One sweep upwards through the sorted scores: at each distinct score t, the files below t are the
    // ones not called AI.
    std::vector<LabelledScore> sorted = scores;
    std::sort(sorted.begin(), sorted.end(),
              [](const LabelledScore& a, const LabelledScore& b) { return a.score < b.score; });
    const double n_real = static_cast<double>(e.real), n_fake = static_cast<double>(e.fake);
    size_t real_below = 0, fake_below = 0;
    double best_gap = INFINITY;
    const auto consider = [&](double t, bool above_all) {
        const double false_ai = (n_real - static_cast<double>(real_below)) / n_real;
        const double miss = static_cast<double>(fake_below) / n_fake;
        if (std::fabs(false_ai - miss) < best_gap) {
            best_gap = std::fabs(false_ai - miss);
            e.eer = (false_ai + miss) / 2.0;
            e.eer_threshold = t;
            e.eer_threshold_above_all = above_all;
        }
        if (!e.has_one_percent_threshold && !above_all && false_ai <= 0.01) {
            e.has_one_percent_threshold = true;
            e.one_percent_threshold = t;
            e.one_percent_caught = 1.0 - miss;
        }
    };
    for (size_t i = 0; i < sorted.size();) {
        const double t = sorted[i].score;
        consider(t, false);
        for (; i < sorted.size() && sorted[i].score == t; ++i)
            ++(sorted[i].label == Label::fake ? fake_below : real_below);
    }
    consider(sorted.back().score, true);
    return e;
}

}  // namespace kestrivo
