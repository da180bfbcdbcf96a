#include "setup/model_set_file.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/whole_file.h"

namespace kestrivo {

namespace {

using json = nlohmann::json;

bool fail(std::string& error_text, const std::string& path, const std::string& what) {
    error_text = "model set " + path + ": " + what;
    return false;
}

}  // namespace

bool read_model_set(const std::string& path, ModelSetFile& set, std::string& error_text) {
    std::string text, why;
    if (!read_named_file(path, max_model_set_bytes, text, why)) return fail(error_text, path, "cannot be read (" + why + ")");
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return fail(error_text, path, "is not a JSON object");
    const auto models = document.find("models");
    if (models == document.end() || !models->is_array() || models->empty())
        return fail(error_text, path, "needs a non-empty \"models\" array");
    set = ModelSetFile{};
    for (const json& entry : *models) {
        ModelSetEntry member;
        const auto model = entry.is_object() ? entry.find("model") : entry.end();
        if (!entry.is_object() || model == entry.end() || !model->is_string() || model->get<std::string>().empty())
            return fail(error_text, path, "every entry of \"models\" needs a \"model\" file name");
        member.model_path = path_beside(path, model->get<std::string>());
        if (const auto sidecar = entry.find("sidecar"); sidecar != entry.end()) {
            if (!sidecar->is_string() || sidecar->get<std::string>().empty())
                return fail(error_text, path, "a \"sidecar\" must be a file name");
            member.sidecar_path = path_beside(path, sidecar->get<std::string>());
        }
        if (const auto weight = entry.find("weight"); weight != entry.end()) {
            if (!weight->is_number() || !std::isfinite(weight->get<double>()) || !(weight->get<double>() > 0))
                return fail(error_text, path, "a \"weight\" must be a finite number above 0");
            member.weight = weight->get<double>();
        }
        set.models.push_back(member);
    }
    if (const auto threshold = document.find("threshold"); threshold != document.end()) {
        if (!threshold->is_number() || !(threshold->get<double>() >= 0.0 && threshold->get<double>() <= 1.0))
            return fail(error_text, path, "\"threshold\" must be a number in [0, 1]");
        set.has_threshold = true;
        set.threshold = threshold->get<float>();
    }
    return true;
}

}  // namespace kestrivo
