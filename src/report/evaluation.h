#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "pipeline/file_result.h"

namespace kestrivo {

// What a labelled file is known to hold, from one of its folder names.
enum class Label { none, real, fake };

// The label of the folder nearest the file whose name, in any letter case, is one of "real", "bonafide",
// "human" (real speech) or "fake", "spoof", "ai", "synthetic" (generated speech); none without one.
Label path_label(const std::string& path);

struct LabelledScore {
    Label label;
    double score;
};

// How well the scores of a labelled run separate the two kinds. A threshold t calls a file AI when its
// score is at least t. The false-AI rate at t is the share of real files called AI; the miss rate is the
// share of fake files not called AI.
struct Evaluation {
    size_t real = 0;  // labelled files with an AI or REAL verdict
    size_t fake = 0;
    size_t left_out = 0;  // files without a label, or without an AI or REAL verdict
    // The equal error rate: over every distinct score as t (and t above every score), the t where the
    // false-AI and miss rates are closest (the lowest such t on a tie); the EER is their mean there.
    double eer = 0.0;
    double eer_threshold = 0.0;
    bool eer_threshold_above_all = false;  // no score reaches it
    // Verdicts at the run's own threshold.
    size_t true_ai = 0, false_ai = 0, true_real = 0, false_real = 0;
    // The lowest distinct score that keeps the false-AI rate at or below 1%, and the share of fake files
    // it catches; absent when even the highest score is a real file's.
    bool has_one_percent_threshold = false;
    double one_percent_threshold = 0.0;
    double one_percent_caught = 0.0;
};

// Gathers the labelled scores of a run, file by file.
class EvaluationSet {
public:
    void add(const std::string& path, const FileResult& result);
    // Both kinds have at least one scored file.
    bool ready() const;
    Evaluation evaluate() const;
    const std::vector<LabelledScore>& scores() const { return scores_; }

private:
    std::vector<LabelledScore> scores_;
    std::vector<bool> called_ai_;
    size_t left_out_ = 0;
};

// The figures from labelled scores and the verdicts the run gave them (`called_ai`, one per score).
Evaluation evaluate_scores(const std::vector<LabelledScore>& scores, const std::vector<bool>& called_ai,
                           size_t left_out);

}  // namespace kestrivo
