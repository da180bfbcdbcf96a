#include "report/results_record.h"

#include <cmath>
#include <cstdio>

#include "platform/file_replacement.h"
#include "platform/standard_stream.h"
#include "platform/whole_file.h"
#include "report/json_text.h"

namespace kestrivo {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

bool fail(std::string& error_text, const std::string& text) {
    error_text = text;
    return false;
}

// Thresholds are single precision. Records written before they were kept with the float's own digits
// hold the float widened (0.6894999742507935 for 0.6895): read back, both are the same float.
float threshold_of(const ResultsRecord& record) { return static_cast<float>(record.threshold); }

bool scores_by_mean(const json& model) { return model.contains("file_score") && model["file_score"] == "mean"; }

// The detector as merging compares it: its sha256, or its file name when it could not be read, and how it
// scores a file (the same model scored by the mean gives other scores than by the maximum).
std::string model_identity(const json& model) {
    if (model.is_null()) return std::string();
    const json& sha256 = model["sha256"];
    return (sha256.is_string() && !sha256.get<std::string>().empty() ? sha256.get<std::string>()
                                                                      : "file " + model["file"].get<std::string>()) +
           (scores_by_mean(model) ? " mean" : "");
}

std::string model_shown(const json& model) {
    if (model.is_null()) return "no detector";
    const json& sha256 = model["sha256"];
    return "detector " + model["file"].get<std::string>() + " (sha256 " +
           (sha256.is_string() ? sha256.get<std::string>() : std::string("unknown")) +
           (scores_by_mean(model) ? ", a file scored by the mean over its windows" : "") + ")";
}

std::string shard_count_text(int count) {
    return count > 0 ? "a split into " + std::to_string(count) + " shard(s)" : std::string("no split into shards");
}

}  // namespace

std::string results_record_path(const std::string& results_path) { return results_path + ".meta.json"; }

ResultsRecord run_record(const RunFacts& facts) {
    ResultsRecord record;
    record.shard_count = facts.shard_count;
    if (facts.shard_count > 0) record.shards = {facts.shard_index};
    record.threshold = facts.threshold;
    if (facts.detector) record.model = model_json(facts);
    if (!facts.members.empty()) {
        record.members = json::array();
        for (const ModelFacts& m : facts.members)
            record.members.push_back(
                {{"file", m.file}, {"sha256", m.sha256.empty() ? json() : json(m.sha256)}, {"weight", m.weight}});
    }
    record.version = facts.version;
    return record;
}

bool read_results_record(const json& object, ResultsRecord& record, std::string& error_text) {
    record = ResultsRecord{};
    if (!object.is_object()) return fail(error_text, "not a JSON object");
    for (const char* key : {"shard", "threshold", "model", "version"})
        if (!object.contains(key)) return fail(error_text, std::string("no \"") + key + "\"");

    const json& shard = object["shard"];
    if (!shard.is_null()) {
        if (!shard.is_object()) return fail(error_text, "\"shard\" is neither null nor an object");
        const auto count = shard.find("count");
        if (count == shard.end() || !count->is_number_integer() || count->get<long long>() < 1 ||
            count->get<long long>() > 1000000000)
            return fail(error_text, "\"shard\" has no valid \"count\"");
        record.shard_count = count->get<int>();
        const auto index = shard.find("index"), indices = shard.find("indices");
        json listed = json::array();
        if (index != shard.end()) {
            listed.push_back(*index);
        } else if (indices != shard.end() && indices->is_array()) {
            listed = *indices;
            record.merged = true;
        } else {
            return fail(error_text, "\"shard\" has neither \"index\" nor \"indices\"");
        }
        for (const json& k : listed) {
            if (!k.is_number_integer() || k.get<long long>() < 0 || k.get<long long>() >= record.shard_count)
                return fail(error_text, "\"shard\" names a shard outside 0 to count - 1");
            record.shards.insert(k.get<int>());
        }
    }

    if (!object["threshold"].is_number() || !std::isfinite(object["threshold"].get<double>()))
        return fail(error_text, "\"threshold\" is not a number");
    record.threshold = object["threshold"].get<double>();

    const json& model = object["model"];
    if (!model.is_null()) {
        const auto file = model.find("file"), sha256 = model.find("sha256");
        if (!model.is_object() || file == model.end() || !file->is_string() || sha256 == model.end() ||
            !(sha256->is_string() || sha256->is_null()))
            return fail(error_text, "\"model\" is neither null nor {\"file\", \"sha256\"}");
        record.model = {{"file", *file}, {"sha256", *sha256}};
        if (scores_by_mean(model)) record.model["file_score"] = "mean";
    }
    if (const auto members = object.find("models"); members != object.end() && object.find("filename") == object.end())
        record.members = *members;

    if (!object["version"].is_string()) return fail(error_text, "\"version\" is not a string");
    record.version = object["version"].get<std::string>();
    return true;
}

std::string results_record_text(const ResultsRecord& record) {
    ordered_json o;
    o["program"] = "kestrivo";
    o["version"] = record.version;
    if (record.shard_count == 0)
        o["shard"] = nullptr;
    else if (record.merged)
        o["shard"] = {{"indices", record.shards}, {"count", record.shard_count}};
    else
        o["shard"] = {{"index", *record.shards.begin()}, {"count", record.shard_count}};
    o["threshold"] = single_precision(threshold_of(record));
    o["model"] = record.model;
    if (!record.members.is_null()) o["models"] = record.members;
    return json_text(o) + "\n";
}

bool load_results_record(const std::string& results_path, ResultsRecord& record, std::string& error_text) {
    const std::string path = results_record_path(results_path);
    std::string text, error;
    if (!read_whole_file(path, text, error)) return fail(error_text, path + ": " + error);
    // With exceptions turned off, a syntax error gives a discarded value, tested next, instead of
    // a throw.
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded()) return fail(error_text, path + ": not JSON");
    if (!read_results_record(object, record, error)) return fail(error_text, path + ": " + error);
    return true;
}

bool keep_results_record(const std::string& results_path, const RunFacts& facts, bool resume, std::string& error_text) {
    // Standard output has no folder to hold a record; no file named "-.meta.json" stands in for one.
    if (is_standard_stream(results_path)) return true;
    const ResultsRecord current = run_record(facts);
    ResultsRecord earlier;
    std::string ignored;
    // A record that cannot be loaded, whether absent or damaged, is treated as none: its reason is
    // ignored and the current record is written below.
    if (resume && load_results_record(results_path, earlier, ignored)) {
        std::string then, now;
        // records_differ leaves out which shards are covered, since files to be merged differ
        // there. Appending needs the same ones too: shard 0/3 against shard 1/3 passes
        // records_differ and is caught by the set comparison.
        if (!records_differ(earlier, current, then, now) && earlier.shards != current.shards) {
            then = shards_text(earlier.shards, earlier.shard_count);
            now = shards_text(current.shards, current.shard_count);
        }
        // An empty text means no difference was found. The earlier record then stays as it is,
        // including its version, which is not compared.
        if (then.empty()) return true;
        return fail(error_text, "its results were made with " + then + " (" + results_record_path(results_path) +
                                    "), this run's with " + now +
                                    ": resume with the same detector, threshold and shard, or start a new file");
    }
    std::string error;
    if (!replace_file(results_record_path(results_path), results_record_text(current), error))
        return fail(error_text, "cannot write " + results_record_path(results_path) + ": " + error);
    return true;
}

void drop_results_record(const std::string& results_path) {
    // The result of remove is ignored, so a record that does not exist is no error.
    if (!is_standard_stream(results_path)) std::remove(results_record_path(results_path).c_str());
}

bool records_differ(const ResultsRecord& a, const ResultsRecord& b, std::string& a_text, std::string& b_text) {
    if (model_identity(a.model) != model_identity(b.model)) {
        a_text = model_shown(a.model);
        b_text = model_shown(b.model);
    } else if (threshold_of(a) != threshold_of(b)) {
        a_text = "threshold " + shortest_text(threshold_of(a));
        b_text = "threshold " + shortest_text(threshold_of(b));
    } else if (a.shard_count != b.shard_count) {
        a_text = shard_count_text(a.shard_count);
        b_text = shard_count_text(b.shard_count);
    } else {
        a_text.clear();
        b_text.clear();
        return false;
    }
    return true;
}

std::string shards_text(const std::set<int>& shards, int count) {
    if (count == 0) return "no shard";
    std::string text = shards.size() == 1 ? "shard " : "shards ";
    size_t i = 0;
    for (const int k : shards) {
        // The last shard is joined with "and", earlier ones with commas: 0, 2 and 4 of 5 give
        // "shards 0/5, 2/5 and 4/5".
        if (i > 0) text += i + 1 == shards.size() ? " and " : ", ";
        text += std::to_string(k) + "/" + std::to_string(count);
        ++i;
    }
    return text;
}

}  // namespace kestrivo
