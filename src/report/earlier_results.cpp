#include "report/earlier_results.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/file_descriptor.h"
#include "platform/paths.h"
#include "report/csv_field.h"
#include "report/csv_records.h"
#include "report/result_json.h"
#include "report/resume_set.h"

namespace kestrivo {

namespace {

using json = nlohmann::json;

constexpr Status all_statuses[] = {Status::ai,          Status::real,       Status::no_speech,
                                   Status::too_short,   Status::too_long,   Status::preproc,
                                   Status::unsupported, Status::unreadable, Status::error};

bool status_from_word(const std::string& word, Status& status) {
    for (const Status s : all_statuses)
        if (word == status_word(s)) {
            status = s;
            return true;
        }
    return false;
}

double number(const json& value) { return value.is_number() ? value.get<double>() : 0.0; }
std::string text(const json& object, const char* key) {
    const json value = object.value(key, json());
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The notes go back where result_notes took them from.
void set_notes(FileResult& r, const std::string& notes) {
    if (result_has_notes(r))
        r.reason = notes;
    else
        r.notice = notes;
}

std::vector<WindowScore> windows_from(const json& timeline) {
    std::vector<WindowScore> windows;
    if (!timeline.is_array()) return windows;
    for (const json& w : timeline)
        if (w.is_object())
            windows.push_back(WindowScore{number(w.value("start", json())), number(w.value("end", json())),
                                          static_cast<float>(number(w.value("p_fake", json()))),
                                          number(w.value("speech", json()))});
    return windows;
}

// A regular file's whole content (none when there is no such file); false with the reason when it
// exists and cannot be read, or is no regular file.
bool read_regular_file(const std::string& path, std::string& content, std::string& error_text) {
    FileDescriptor file;
    std::string error;
    const OpenOutcome outcome = open_regular_file(path, file, error);
    if (outcome == OpenOutcome::failed && !path_exists(path)) return true;
    if (outcome != OpenOutcome::opened) {
        error_text = path + ": " + error;
        return false;
    }
    char buffer[65536];
    for (long long n; (n = read_next(file.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            error_text = path + ": read failed";
            return false;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool result_from_json_line(const std::string& line, std::string& name, FileResult& r) {
    const json o = json::parse(line, nullptr, false);
    // A name that is not UTF-8 is its exact bytes in "filename_bytes"; "filename" then holds a lossy
    // text that matches no path.
    if (!o.is_object() || !record_file_name(o, name) || !o.contains("verdict") || !o["verdict"].is_string() ||
        !status_from_word(o["verdict"].get<std::string>(), r.status))
        return false;
    r.p_fake = number(o.value("score", json()));
    r.src_sr = static_cast<uint32_t>(number(o.value("src_sr", json())));
    r.src_channels = static_cast<uint16_t>(number(o.value("src_channels", json())));
    r.src_seconds = number(o.value("src_seconds", json()));
    r.out_seconds = number(o.value("out_seconds", json()));
    r.windows = static_cast<uint64_t>(number(o.value("windows", json())));
    r.vad_ran = o.value("speech_s", json()).is_number();
    r.speech_s = number(o.value("speech_s", json()));
    r.speech_ratio = number(o.value("speech_ratio", json()));
    set_notes(r, text(o, "notes"));
    r.window_scores = windows_from(o.value("timeline", json()));
    if (const json regions = o.value("speech_regions", json()); regions.is_array())
        for (const json& g : regions)
            if (g.is_array() && g.size() == 2) r.speech_regions.push_back({number(g[0]), number(g[1])});
    if (const json models = o.value("models", json()); models.is_array())
        for (const json& m : models)
            if (m.is_object())
                r.model_scores.push_back({number(m.value("score", json())), windows_from(m.value("timeline", json()))});
    return true;
}

bool facts_from_json_line(const std::string& line, RunFacts& facts) {
    const json o = json::parse(line, nullptr, false);
    if (!o.is_object() || !o.contains("threshold") || !o["threshold"].is_number()) return false;
    facts.threshold = o["threshold"].get<double>();
    const json model = o.value("model", json());
    facts.detector = model.is_object();
    if (facts.detector) {
        facts.model_file = text(model, "file");
        facts.model_sha256 = text(model, "sha256");
        facts.mean_file_score = model.value("file_score", json()) == "mean";
    }
    if (const json models = o.value("models", json()); models.is_array())
        for (const json& m : models)
            if (m.is_object())
                facts.members.push_back({text(m, "file"), text(m, "sha256"), number(m.value("weight", json()))});
    return true;
}

bool EarlierResults::load(const std::string& jsonl_path, const std::string& csv_path, std::string& error_text) {
    if (!jsonl_path.empty()) {
        std::string content;
        if (!read_regular_file(jsonl_path, content, error_text)) return false;
        std::istringstream lines(content.substr(0, content.rfind('\n') + 1));
        std::string name;
        for (std::string line; std::getline(lines, line);) {
            FileResult result;
            if (result_from_json_line(line, name, result)) results_[single_separators(name)] = std::move(result);
        }
    }
    if (csv_path.empty()) return true;
    std::string content;
    if (!read_regular_file(csv_path, content, error_text)) return false;
    std::istringstream in(content.substr(0, complete_records_length(content)));
    CsvRecordReader reader(in);
    CsvRecord record;
    const size_t columns = 11;
    for (bool header = true; reader.next(record); header = false) {
        FileResult r;
        if (header || record.fields.size() != columns || !status_from_word(record.fields[2], r.status)) continue;
        const std::string name = resume_key(record.fields[0]);
        if (results_.count(name) > 0) continue;
        const auto value = [&](size_t i) {
            return record.fields[i].empty() ? 0.0 : std::strtod(record.fields[i].c_str(), nullptr);
        };
        r.p_fake = value(1);
        r.src_sr = static_cast<uint32_t>(value(3));
        r.src_channels = static_cast<uint16_t>(value(4));
        r.src_seconds = value(5);
        r.out_seconds = value(6);
        r.windows = static_cast<uint64_t>(value(7));
        r.vad_ran = !record.fields[8].empty();
        r.speech_s = value(8);
        r.speech_ratio = value(9);
        set_notes(r, strip_csv_guard(record.fields[10]));
        results_[name] = std::move(r);
    }
    return true;
}

const FileResult* EarlierResults::find(const std::string& name) const {
    auto found = results_.find(single_separators(name));
    // A CSV name lost a guarding apostrophe; the resume set matches it the same way.
    if (found == results_.end()) found = results_.find(resume_key(name));
    return found == results_.end() ? nullptr : &found->second;
}

}  // namespace kestrivo
