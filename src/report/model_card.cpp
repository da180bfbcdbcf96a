#include "report/model_card.h"

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/whole_file.h"

namespace kestrivo {

namespace {

using json = nlohmann::json;

std::string text_of(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

double number_of(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

}  // namespace

std::string card_beside_model(const std::string& model_path) {
    const size_t dot = extension_dot(model_path);
    return (dot == std::string::npos ? model_path : model_path.substr(0, dot)) + ".card.json";
}

bool read_model_card(const std::string& path, ModelCard& card, std::string& error_text) {
    // A card is a few kilobytes; a device or a FIFO in its place is refused without waiting.
    constexpr size_t max_card_bytes = size_t{1} << 20;
    std::string text, why;
    if (!read_named_file(path, max_card_bytes, text, why)) {
        error_text = "cannot read " + path;
        return false;
    }
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error_text = path + " is not a JSON object";
        return false;
    }
    card = ModelCard{};
    card.evaluated_on = text_of(document, "evaluated_on");
    card.summary = text_of(document, "summary");
    if (const auto overall = document.find("overall"); overall != document.end() && overall->is_object()) {
        card.has_overall = true;
        card.eer = number_of(*overall, "eer");
        card.false_alarms = number_of(*overall, "false_alarms");
        card.misses = number_of(*overall, "misses");
    }
    if (const auto families = document.find("families"); families != document.end() && families->is_array())
        for (const json& row : *families) {
            if (!row.is_object()) continue;
            ModelCard::Family family;
            family.family = text_of(row, "family");
            family.kind = text_of(row, "kind");
            family.files = static_cast<int>(number_of(row, "files"));
            family.called_ai = number_of(row, "called_ai");
            card.families.push_back(family);
        }
    return true;
}

}  // namespace kestrivo
