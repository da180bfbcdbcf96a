// The JSON Lines results file against the CSV file of the same run, read back with an independent JSON
// parser (Python's) as well as ours.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/runtime_fixtures.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using nlohmann::json;
using test_support::slurp;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A labelled corpus: the speech fixtures as real and fake, a tone, and a file that is no audio.
void make_corpus(const TempDir& dir) {
    std::filesystem::create_directories(dir.file("in/real"));
    std::filesystem::create_directories(dir.file("in/fake"));
    const std::string speech = std::string(KESTRIVO_FIXTURES) + "/speech/";
    std::filesystem::copy_file(speech + "short_16000hz.wav", dir.file("in/real/short.wav"));
    std::filesystem::copy_file(speech + "long_8000hz.wav", dir.file("in/fake/long.wav"));
    std::vector<float> tone(16000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * static_cast<float>(std::sin(0.17 * static_cast<double>(i)));
    ASSERT_TRUE(test_support::write_sound_file(dir.file("in/tone.wav"), tone, 16000, 1));
    write_file(dir, "in/broken.wav", "not a sound file at all");
}

std::vector<std::string> run_args(const TempDir& dir) {
    return {dir.file("in"),
            "-r",
            "--cpu",
            "--model",
            model_fixture("static64000.onnx"),
            "--csv",
            dir.file("r.csv"),
            "--jsonl",
            dir.file("r.jsonl")};
}

}  // namespace

TEST(JsonLines, EveryLineParsesAndAgreesWithTheCsvRow) {
    TempDir dir;
    make_corpus(dir);
    const ProgramRun run = test_support::run_program(run_args(dir));
    ASSERT_NE(run.exit_code, 1) << run.err;

    const ProgramRun python = test_support::run_program(
        {"-c", "import json,sys\nfor line in open(sys.argv[1], encoding='utf-8'): json.loads(line)\nprint('ok')",
         dir.file("r.jsonl")},
        {}, "/usr/bin/python3");
    EXPECT_EQ(python.out, "ok\n") << python.err;

    const std::vector<std::string> jsonl = lines_of(slurp(dir.file("r.jsonl")));
    const std::vector<std::string> csv = lines_of(slurp(dir.file("r.csv")));
    ASSERT_EQ(jsonl.size(), 4u);
    ASSERT_EQ(csv.size(), 5u);
    size_t scored = 0;
    for (size_t i = 0; i < jsonl.size(); ++i) {
        const json o = json::parse(jsonl[i]);
        std::vector<std::string> fields;
        std::istringstream row(csv[i + 1]);
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        fields.resize(11);
        SCOPED_TRACE(fields[0]);
        EXPECT_EQ(o["filename"], fields[0]);
        EXPECT_EQ(o["verdict"], fields[2]);
        EXPECT_EQ(o["threshold"].get<double>(), 0.5);
        EXPECT_EQ(o["model"]["file"], "static64000.onnx");
        EXPECT_EQ(o["model"]["sha256"].get<std::string>().size(), 64u);
        if (fields[2] == "UNREADABLE" || fields[2] == "UNSUPPORTED") {
            for (const char* key : {"score", "src_sr", "windows", "speech_s"}) EXPECT_TRUE(o[key].is_null()) << key;
            EXPECT_TRUE(o["notes"].is_string());
            continue;
        }
        EXPECT_EQ(o["src_sr"].get<unsigned>(), std::stoul(fields[3]));
        EXPECT_EQ(o["windows"].get<size_t>(), std::stoul(fields[7]));
        EXPECT_NEAR(o["speech_s"].get<double>(), std::stod(fields[8]), 5e-4);
        if (fields[2] == "NO_SPEECH") {
            EXPECT_TRUE(o["score"].is_null());
            EXPECT_TRUE(o["timeline"].empty());
            continue;
        }
        ++scored;
        // The timeline holds every window, and its largest P(fake) is the file's score.
        ASSERT_EQ(o["timeline"].size(), std::stoul(fields[7]));
        double largest = 0;
        for (const json& w : o["timeline"]) {
            largest = std::max(largest, w["p_fake"].get<double>());
            EXPECT_LT(w["start"].get<double>(), w["end"].get<double>());
            EXPECT_GE(w["speech"].get<double>(), 0.0);
            EXPECT_LE(w["speech"].get<double>(), 1.0);
        }
        EXPECT_EQ(largest, o["score"].get<double>());
        EXPECT_NEAR(o["score"].get<double>(), std::stod(fields[1]), 5e-5);
        EXPECT_FALSE(o["speech_regions"].empty());
    }
    EXPECT_EQ(scored, 2u);
    // Both labelled kinds were scored, so the summary carries the evaluation's line.
    EXPECT_NE(run.out.find("  EER         : "), std::string::npos) << run.out;
}

// A run killed while it wrote a line leaves it torn; the resumed run cuts it and analyses that file
// again, and the file ends as an uninterrupted run writes it.
TEST(JsonLines, AResumedRunMendsATornLastLine) {
    TempDir dir;
    make_corpus(dir);
    ASSERT_NE(test_support::run_program(run_args(dir)).exit_code, 1);
    const std::string whole_jsonl = slurp(dir.file("r.jsonl"));
    const std::string whole_csv = slurp(dir.file("r.csv"));

    // The last file's CSV row never came, and its JSON line stopped halfway.
    const std::vector<std::string> csv = lines_of(whole_csv);
    std::string cut_csv;
    for (size_t i = 0; i + 1 < csv.size(); ++i) cut_csv += csv[i] + "\n";
    write_file(dir, "r.csv", cut_csv);
    const size_t last_line = whole_jsonl.rfind('\n', whole_jsonl.size() - 2) + 1;
    write_file(dir, "r.jsonl", whole_jsonl.substr(0, last_line + (whole_jsonl.size() - last_line) / 2));

    std::vector<std::string> args = run_args(dir);
    args[5] = "--resume";
    const ProgramRun resumed = test_support::run_program(args);
    EXPECT_NE(resumed.exit_code, 1) << resumed.err;
    EXPECT_EQ(slurp(dir.file("r.jsonl")), whole_jsonl);
    EXPECT_EQ(slurp(dir.file("r.csv")), whole_csv);
}

TEST(JsonLines, AFileThatCannotBeOpenedEndsTheRunBeforeAnyAnalysis) {
    TempDir dir;
    make_corpus(dir);
    std::vector<std::string> args = run_args(dir);
    args.back() = dir.file("missing/r.jsonl");
    const ProgramRun run = test_support::run_program(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("[jsonl] Cannot open for writing: " + dir.file("missing/r.jsonl") +
                           ": No such file or directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}
