#include "report/shard_merge.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/file_replacement.h"
#include "platform/output_file.h"
#include "platform/standard_stream.h"
#include "platform/whole_file.h"
#include "report/csv_field.h"
#include "report/csv_records.h"
#include "report/csv_writer.h"
#include "report/result_json.h"
#include "report/results_record.h"

namespace kestrivo {

namespace {

struct Row {
    std::string key;  // the file path the row stands for
    // Must bring its own line end: write_merged joins the texts with nothing between them.
    std::string text;
    // Index into the vector of inputs; order_rows uses it to name the file in its error.
    size_t input = 0;
};

// One input: its rows and what made it.
struct Input {
    std::string path;
    // Tells whether `record` was filled. Until then it holds defaults, which must not be compared
    // with another input's record.
    bool has_record = false;
    ResultsRecord record;
};

// Starts with a space because it is put straight after a place such as "a.csv row 3".
const char* const cut_short =
    " is cut short (the shard stopped while writing it; run that shard again with --resume, then merge)";

// Gives false so that a check can set its message and leave in one return statement.
bool fail(std::string& error_text, const std::string& text) {
    error_text = text;
    return false;
}

// Counts commas without regard to quotes, so it fits a plain line such as the header and not a
// data row. "a,b,c" holds two commas and gives 3.
size_t field_count(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

bool read_input(const std::string& path, std::string& content, std::string& error_text) {
    std::string error;
    return read_whole_file(path, content, error) || fail(error_text, "cannot open " + path + ": " + error);
}

// Appends to `rows`, which already holds the rows of earlier inputs. A path that stands twice in
// one CSV is not noticed here but in order_rows, which compares neighbours whatever input they
// came from.
bool read_rows(Input& input, size_t number, std::vector<Row>& rows, std::string& error_text) {
    std::string content, error;
    if (!read_input(input.path, content, error_text)) return false;
    // The rows are not asked what made them, so for a CSV the record file is required; read_lines
    // can do without one.
    if (!load_results_record(input.path, input.record, error))
        return fail(error_text, input.path + " has no record of what made it: " + error);
    input.has_record = true;
    std::istringstream text(std::move(content));
    CsvRecordReader reader(text);
    CsvRecord record;
    // An empty file fails at next, before the comparison. The whole header text is compared, so a
    // changed column name or order is refused too.
    if (!reader.next(record) || record.text != csv_header_line)
        return fail(error_text, input.path + " does not start with the results header");
    const size_t fields = field_count(csv_header_line);
    // Counts records after the header, from 1. A quoted field may span lines, so this can differ
    // from the line number in an editor.
    for (size_t row = 1; reader.next(record); ++row) {
        const std::string where = input.path + " row " + std::to_string(row);
        // Comes before the field count: a row cut in the middle often has too few fields as well,
        // and this message tells the user what to do about it.
        if (!record.terminated) return fail(error_text, where + cut_short);
        if (record.fields.size() != fields)
            return fail(error_text, where + " has " + std::to_string(record.fields.size()) + " fields, not " +
                                        std::to_string(fields));
        // The key loses the CSV guard so that it sorts as the path itself, while the text keeps
        // it. Brace initialisers run left to right, so the key is taken before the text is moved
        // away.
        rows.push_back(Row{strip_csv_guard(record.fields[0]), std::move(record.text), number});
    }
    return true;
}

// Lines are compared with one reference record, the record file's or else the first line's.
// `latest` lives for this call only, so a later line replaces an earlier one within this file,
// while a name in two files is left for order_rows to refuse.
bool read_lines(Input& input, size_t number, std::vector<Row>& rows, std::string& error_text) {
    std::string content, error;
    if (!read_input(input.path, content, error_text)) return false;
    // A shard that analysed no file has no lines: its record file says which shard it is. Without one,
    // the lines say it, and must agree with the first.
    const bool record_file = load_results_record(input.path, input.record, error);
    input.has_record = record_file;
    const char* const reference = record_file ? "its record file says " : "its first line with ";
    std::map<std::string, size_t> latest;  // name -> its row in `rows`
    std::set<int> line_shards;
    size_t start = 0;
    // `start` moves past each line feed, so a file that ends in one yields no empty last line, and
    // an empty file never enters the loop.
    for (size_t line = 1; start < content.size(); ++line) {
        const std::string where = input.path + " line " + std::to_string(line);
        const size_t end = content.find('\n', start);
        if (end == std::string::npos) return fail(error_text, where + cut_short);
        const std::string_view text(content.data() + start, end - start);
        start = end + 1;
        // With exceptions turned off, text that does not parse gives a discarded value, which is
        // no object and so is refused below.
        const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
        // The key is filled in by record_file_name below. The line feed that find stopped at is
        // put back.
        Row row{std::string(), std::string(text) + "\n", number};
        if (!object.is_object() || !object.contains("filename") || !object["filename"].is_string() ||
            !record_file_name(object, row.key))
            return fail(error_text, where + " is not a JSON object with a filename");
        ResultsRecord record;
        if (!read_results_record(object, record, error))
            return fail(error_text, where + " has no record of what made it: " + error);
        // Without a record file the first line becomes the reference and is then compared with
        // itself, which passes.
        if (!input.has_record) {
            input.record = record;
            input.has_record = true;
        }
        std::string theirs, ours;
        if (records_differ(input.record, record, theirs, ours))
            return fail(error_text, where + " was made with " + ours + ", " + reference + theirs);
        // std::includes needs both ranges sorted, which std::set provides. With a record file
        // listing shards 0 and 2, a line from shard 1 is refused.
        if (record_file && !std::includes(input.record.shards.begin(), input.record.shards.end(),
                                          record.shards.begin(), record.shards.end()))
            return fail(error_text, where + " is from " + shards_text(record.shards, record.shard_count) +
                                        ", which its record file does not list");
        line_shards.insert(record.shards.begin(), record.shards.end());
        // rows.size() is the index a new name will get. For a known name emplace changes nothing
        // and `at` gives the old index: with 5 rows and the name at index 3, the line overwrites
        // rows[3] and the size stays 5.
        const auto [at, added] = latest.emplace(row.key, rows.size());
        if (added)
            rows.push_back(std::move(row));
        else
            rows[at->second] = std::move(row);
    }
    // The reference came from the first line, so its shards are widened to those of all lines. A
    // record file's list is kept as it is, since it may name shards that left no lines.
    if (!record_file) input.record.shards = line_shards;
    return true;
}

// The inputs' records agree, and their shards: each in one input only, and all there unless partial
// merges are allowed. `merged` becomes the record of the merged file.
bool check_records(const std::vector<Input>& inputs, const MergeSettings& settings, ResultsRecord& merged,
                   MergeOutcome& outcome, std::string& error_text) {
    // The first input with a record is the reference for the later ones.
    const Input* first = nullptr;
    // Maps a shard number to the input that claimed it, so that a second claim can name both
    // files.
    std::map<int, const Input*> owner;
    for (const Input& input : inputs) {
        if (!input.has_record) continue;  // a JSON Lines file with neither lines nor a record adds nothing
        std::string theirs, ours;
        if (first && records_differ(first->record, input.record, theirs, ours))
            return fail(error_text, input.path + " was made with " + ours + ", " + first->path + " with " + theirs);
        if (!first) first = &input;
        for (const int k : input.record.shards) {
            const auto [at, added] = owner.emplace(k, &input);
            if (!added)
                return fail(error_text, shards_text({k}, input.record.shard_count) + " is in both " + at->second->path +
                                            " and " + input.path + " (do the shards overlap?)");
        }
    }
    if (!first) return fail(error_text, "no input says what made it (no lines and no record file)");
    merged = first->record;
    merged.merged = true;
    merged.version = settings.version;
    for (const auto& [k, input] : owner) merged.shards.insert(k);
    // The set holds each shard once, so its size counts different shards: 4 shards with 0, 2 and 3
    // present leave 1 missing.
    const size_t missing = static_cast<size_t>(merged.shard_count) - merged.shards.size();
    if (missing == 0) return true;
    // The first few missing shards by name, the rest counted: a split can have many.
    constexpr size_t named = 8;
    std::set<int> first_missing;
    for (int k = 0; k < merged.shard_count && first_missing.size() < named; ++k)
        if (merged.shards.count(k) == 0) first_missing.insert(k);
    // Serves both ways out: a partial merge hands it to the caller, a refused one begins its error
    // with it. With 12 missing, 8 are named and " and 4 more" follows.
    outcome.missing = shards_text(first_missing, merged.shard_count);
    if (missing > named) outcome.missing += " and " + std::to_string(missing - named) + " more";
    if (settings.allow_partial) return true;
    return fail(error_text, outcome.missing + (missing == 1 ? " is" : " are") +
                                " missing: no input was made by it (--allow-partial merges without it)");
}

// Every row once, in batch order; refused when two inputs hold the same path.
bool order_rows(std::vector<Row>& rows, const std::vector<Input>& inputs, std::string& error_text) {
    // The batch sorts paths as std::string compares them: byte-wise, unsigned, a prefix first.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    // Sorting has made equal keys neighbours, so comparing each row with the one before is enough.
    // The stable sort keeps equal keys in input order, so the message names the earlier input
    // first.
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].key == rows[i - 1].key)
            return fail(error_text, "'" + rows[i].key + "' has a row in " + inputs[rows[i - 1].input].path +
                                        " and in " + inputs[rows[i].input].path + " (do the shards overlap?)");
    return true;
}

// The rows in order, written whole, with the merged file's record.
bool write_merged(std::vector<Row>& rows, const std::vector<Input>& inputs, const char* header,
                  const std::string& output, const ResultsRecord& record, MergeOutcome& outcome,
                  std::string& error_text) {
    if (!order_rows(rows, inputs, error_text)) return false;
    std::string text = header;
    for (const Row& row : rows) text += row.text;
    std::string error;
    if (is_standard_stream(output)) {
        // Standard output has no file beside it for the record, so what it carries merges no further.
        OutputFile out;
        if (!out.open(output, false, error) || !out.write(text, error) || !out.close(&error))
            return fail(error_text, "cannot write to standard output: " + error);
    } else if (!replace_file(output, text, error) ||
               !replace_file(results_record_path(output), results_record_text(record), error)) {
        return fail(error_text, "cannot write " + output + ": " + error);
    }
    outcome.rows = rows.size();
    return true;
}

using RowReader = bool (*)(Input&, size_t, std::vector<Row>&, std::string&);

// Every input read, and their records checked: the rows and the record of the merged file.
bool gather(const std::vector<std::string>& paths, const MergeSettings& settings, RowReader read,
            std::vector<Input>& inputs, std::vector<Row>& rows, ResultsRecord& merged, MergeOutcome& outcome,
            std::string& error_text) {
    // All inputs are listed before the first is read, so a row's index fits this vector from the
    // start.
    for (const std::string& path : paths) inputs.push_back(Input{path, false, {}});
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!read(inputs[i], i, rows, error_text)) return false;
    return check_records(inputs, settings, merged, outcome, error_text);
}

// gather has to run first: it fills the rows and the record that write_merged takes.
bool merge(const std::vector<std::string>& paths, const std::string& output, const MergeSettings& settings,
           RowReader read, const char* header, MergeOutcome& outcome, std::string& error_text) {
    std::vector<Input> inputs;
    std::vector<Row> rows;
    ResultsRecord merged;
    MergeOutcome result;
    if (!gather(paths, settings, read, inputs, rows, merged, result, error_text) ||
        !write_merged(rows, inputs, header, output, merged, result, error_text))
        return false;
    outcome = result;
    return true;
}

}  // namespace

// One header constant serves twice: read_rows demands it of each input, and merge writes it once.
bool merge_shard_csvs(const std::vector<std::string>& inputs, const std::string& output, const MergeSettings& settings,
                      MergeOutcome& outcome, std::string& error_text) {
    return merge(inputs, output, settings, read_rows, csv_header_line, outcome, error_text);
}

// The empty header makes the output start with the first line.
bool merge_shard_jsonls(const std::vector<std::string>& inputs, const std::string& output,
                        const MergeSettings& settings, MergeOutcome& outcome, std::string& error_text) {
    return merge(inputs, output, settings, read_lines, "", outcome, error_text);
}

bool merged_shard_jsonl_lines(const std::vector<std::string>& inputs, const MergeSettings& settings,
                              std::vector<std::string>& lines, MergeOutcome& outcome, std::string& error_text) {
    std::vector<Input> read;
    std::vector<Row> rows;
    ResultsRecord merged;
    MergeOutcome result;
    if (!gather(inputs, settings, read_lines, read, rows, merged, result, error_text) ||
        !order_rows(rows, read, error_text))
        return false;
    // Cleared after the last check, so a refusal leaves the caller's lines as they were.
    lines.clear();
    for (Row& row : rows) lines.push_back(std::move(row.text));
    result.rows = lines.size();
    outcome = result;
    return true;
}

}  // namespace kestrivo
