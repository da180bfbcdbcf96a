#include "report/shard_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "report/csv_field.h"
#include "report/csv_records.h"
#include "report/csv_writer.h"

namespace kestrivo {

namespace {

struct Row {
    std::string key;  // the file path the row stands for
    std::string text;
    size_t input = 0;
};

bool fail(std::string& error_text, const std::string& text) {
    error_text = text;
    return false;
}

size_t field_count(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

bool read_rows(const std::string& path, size_t input, std::vector<Row>& rows, std::string& error_text) {
    std::ifstream file(path, std::ios::binary);
    if (!file || is_directory(path)) return fail(error_text, "cannot open " + path);
    CsvRecordReader reader(file);
    CsvRecord record;
    if (!reader.next(record) || record.text != csv_header_line)
        return fail(error_text, path + " does not start with the results header");
    const size_t fields = field_count(csv_header_line);
    for (size_t number = 1; reader.next(record); ++number) {
        const std::string where = path + " row " + std::to_string(number);
        if (!record.terminated)
            return fail(error_text, where +
                                        " is cut short (the shard stopped while writing it; run that shard "
                                        "again with --resume, then merge)");
        if (record.fields.size() != fields)
            return fail(error_text, where + " has " + std::to_string(record.fields.size()) + " fields, not " +
                                        std::to_string(fields));
        rows.push_back(Row{strip_csv_guard(record.fields[0]), std::move(record.text), input});
    }
    return true;
}

// Every row once, in batch order; refused when two inputs hold the same path.
bool order_rows(std::vector<Row>& rows, const std::vector<std::string>& inputs, std::string& error_text) {
    // The batch sorts paths as std::string compares them: byte-wise, unsigned, a prefix first.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].key == rows[i - 1].key)
            return fail(error_text, "'" + rows[i].key + "' has a row in " + inputs[rows[i - 1].input] + " and in " +
                                        inputs[rows[i].input] + " (do the shards overlap?)");
    return true;
}

// The rows in order, written whole.
bool write_merged(std::vector<Row>& rows, const std::vector<std::string>& inputs, const char* header,
                  const std::string& output, size_t& rows_written, std::string& error_text) {
    if (!order_rows(rows, inputs, error_text)) return false;

    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) return fail(error_text, "cannot open " + output + " for writing: " + std::strerror(errno));
    bool written = std::fputs(header, out) >= 0;
    for (const Row& row : rows)
        written = written && std::fwrite(row.text.data(), 1, row.text.size(), out) == row.text.size();
    const int write_errno = errno;
    if (std::fclose(out) != 0 || !written)
        return fail(error_text, "cannot write " + output + ": " + std::strerror(written ? errno : write_errno));
    rows_written = rows.size();
    return true;
}

bool read_lines(const std::string& path, size_t input, std::vector<Row>& rows, std::string& error_text) {
    std::ifstream file(path, std::ios::binary);
    if (!file || is_directory(path)) return fail(error_text, "cannot open " + path);
    std::map<std::string, size_t> latest;  // name -> its row in `rows`
    std::string line;
    for (size_t number = 1; std::getline(file, line); ++number) {
        const std::string where = path + " line " + std::to_string(number);
        if (file.eof())
            return fail(error_text, where +
                                        " is cut short (the shard stopped while writing it; run that shard "
                                        "again with --resume, then merge)");
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        if (!object.is_object() || !object.contains("filename") || !object["filename"].is_string())
            return fail(error_text, where + " is not a JSON object with a filename");
        Row row{object["filename"].get<std::string>(), line + "\n", input};
        const auto [at, added] = latest.emplace(row.key, rows.size());
        if (added)
            rows.push_back(std::move(row));
        else
            rows[at->second] = std::move(row);
    }
    return true;
}

}  // namespace

bool merge_shard_jsonls(const std::vector<std::string>& inputs, const std::string& output, size_t& rows_written,
                        std::string& error_text) {
    std::vector<Row> rows;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!read_lines(inputs[i], i, rows, error_text)) return false;
    return write_merged(rows, inputs, "", output, rows_written, error_text);
}

bool merged_shard_jsonl_lines(const std::vector<std::string>& inputs, std::vector<std::string>& lines,
                              std::string& error_text) {
    std::vector<Row> rows;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!read_lines(inputs[i], i, rows, error_text)) return false;
    if (!order_rows(rows, inputs, error_text)) return false;
    lines.clear();
    for (Row& row : rows) lines.push_back(std::move(row.text));
    return true;
}

bool merge_shard_csvs(const std::vector<std::string>& inputs, const std::string& output, size_t& rows_written,
                      std::string& error_text) {
    std::vector<Row> rows;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!read_rows(inputs[i], i, rows, error_text)) return false;

    return write_merged(rows, inputs, csv_header_line, output, rows_written, error_text);
}

}  // namespace kestrivo
