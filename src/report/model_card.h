#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// How a detector was measured, as its card beside it says (`<model>.card.json`): where it was
// evaluated, what it is good at and where it fails, and one row per family of recordings.
//   {"evaluated_on": "...", "summary": "...",
//    "overall": {"eer": 0.21, "false_alarms": 0.05, "misses": 0.28},
//    "families": [{"family": "asterisk_en", "kind": "real", "files": 11, "called_ai": 0.09}, ...]}
// `called_ai` is the share of the family's files the model calls AI at its default threshold: false
// alarms for real speech, detections for synthetic speech.
struct ModelCard {
    struct Family {
        std::string family;
        std::string kind;  // "real" or "fake"
        int files = 0;
        double called_ai = 0.0;
    };
    std::string evaluated_on;
    std::string summary;
    bool has_overall = false;
    double eer = 0.0;
    double false_alarms = 0.0;
    double misses = 0.0;
    std::vector<Family> families;
};

// The card file beside a model: its path with the extension replaced by ".card.json".
std::string card_beside_model(const std::string& model_path);

// Reads a card; false with one line when the file cannot be read or is not a card.
bool read_model_card(const std::string& path, ModelCard& card, std::string& error_text);

}  // namespace kestrivo
