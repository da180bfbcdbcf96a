// The JSON Lines results file against the CSV file of the same run, read back with an independent JSON
// parser (Python's) as well as ours.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report/jsonl_writer.h"
#include "report/result_json.h"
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

// A JSON line cut short by a full disk used to stay, with the next line glued to it, and lines that
// failed while their CSV rows fitted were never written again. A resumed run takes the damaged line out,
// and analyses again the files whose CSV rows have no JSON line, writing their lines only: both files
// cover the same files, each once, with the lines an uninterrupted run writes.
TEST(JsonLines, AResumedRunMendsADamagedLineAndLinesTheCsvHasAlone) {
    TempDir dir;
    make_corpus(dir);
    ASSERT_NE(test_support::run_program(run_args(dir)).exit_code, 1);
    const std::string whole_csv = slurp(dir.file("r.csv"));
    const std::vector<std::string> whole = lines_of(slurp(dir.file("r.jsonl")));
    ASSERT_EQ(whole.size(), 4u);
    // Line 2 stopped halfway and line 3 was glued to it; line 4 never came.
    write_file(dir, "r.jsonl", whole[0] + "\n" + whole[1].substr(0, whole[1].size() / 2) + whole[2] + "\n");

    std::vector<std::string> args = run_args(dir);
    args[5] = "--resume";
    const ProgramRun resumed = test_support::run_program(args);
    EXPECT_NE(resumed.exit_code, 1) << resumed.err;
    EXPECT_NE(resumed.err.find("[jsonl] 1 damaged line(s) taken out of " + dir.file("r.jsonl") +
                               "; their files are analysed again\n"),
              std::string::npos)
        << resumed.err;
    EXPECT_NE(resumed.err.find("[resume] 3 file(s) with a CSV row have no line in " + dir.file("r.jsonl") +
                               ": analysed again for it\n"),
              std::string::npos)
        << resumed.err;
    EXPECT_NE(resumed.out.find("  Scanned     : 3\n"), std::string::npos) << resumed.out;
    EXPECT_EQ(slurp(dir.file("r.csv")), whole_csv);
    std::vector<std::string> mended = lines_of(slurp(dir.file("r.jsonl")));
    std::vector<std::string> expected = whole;
    std::sort(mended.begin(), mended.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mended, expected);

    // Nothing is left to do.
    const ProgramRun again = test_support::run_program(args);
    EXPECT_NE(again.out.find("  Scanned     : 0\n"), std::string::npos) << again.out;
}

// A line that fails part-way (here at a file size limit) leaves no part of itself behind, so the next
// line is not glued to it.
TEST(JsonLines, AFailedWriteLeavesOnlyWholeLines) {
    TempDir dir;
    const std::string path = dir.file("r.jsonl");
    FileResult r;
    r.status = Status::real;
    RunFacts facts;
    const size_t line = json_line(result_json("x.wav", r, facts)).size();
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{line + line / 2, line + line / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::fclose(stderr);
        JsonlFile jsonl;
        std::string error;
        if (!jsonl.open(path, false, facts, error)) _exit(3);
        for (int i = 0; i < 3; ++i) jsonl.write_record("x.wav", r);
        jsonl.close();
        _exit(jsonl.failed() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(path), json_line(result_json("x.wav", r, facts)));
}

// Names that are not UTF-8 keep their exact bytes in "filename_bytes", so two names that differ only
// there stay two lines, also when merged; each line and the record beside the file say what made them.
TEST(JsonLines, LinesKeepExactNamesAndWhatMadeThem) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    const std::string speech = std::string(KESTRIVO_FIXTURES) + "/speech/short_16000hz.wav";
    for (const char* name : {"in/x\xfe.wav", "in/x\xff.wav"}) std::filesystem::copy_file(speech, dir.file(name));
    const ProgramRun run = test_support::run_program({dir.file("in"), "--cpu", "--model", model_fixture("static64000.onnx"),
                                                      "--shard", "0/1", "--jsonl", dir.file("r.jsonl")});
    ASSERT_NE(run.exit_code, 1) << run.err;
    const ProgramRun python = test_support::run_program(
        {"-c",
         "import json,sys\n"
         "for line in open(sys.argv[1], encoding='utf-8'):\n"
         "    o = json.loads(line)\n"
         "    sys.stdout.buffer.write(bytes.fromhex(o['filename_bytes']) + b' ' + json.dumps([o['shard'], o['version'],"
         " o['threshold'], o['model']['file']]).encode() + b'\\n')\n"
         "r = json.load(open(sys.argv[1] + '.meta.json'))\n"
         "print(json.dumps([r['shard'], r['version'], r['threshold'], r['model']['file'], r['model']['sha256']]))",
         dir.file("r.jsonl")},
        {}, "/usr/bin/python3");
    const std::string facts = R"([{"index": 0, "count": 1}, ")" + std::string(KESTRIVO_VERSION) + R"(", 0.5, "static64000.onnx"])";
    const json first = json::parse(lines_of(slurp(dir.file("r.jsonl")))[0]);
    EXPECT_EQ(python.out, dir.file("in/x\xfe.wav") + " " + facts + "\n" + dir.file("in/x\xff.wav") + " " + facts + "\n" +
                              R"([{"index": 0, "count": 1}, ")" + KESTRIVO_VERSION + R"(", 0.5, "static64000.onnx", ")" +
                              first["model"]["sha256"].get<std::string>() + "\"]\n")
        << python.err;

    const ProgramRun merged = test_support::run_program({"-o", dir.file("m.jsonl"), dir.file("r.jsonl")}, {},
                                                        KESTRIVO_MERGE_EXE);
    EXPECT_EQ(merged.err, "[merge] 2 row(s) from 1 file(s) -> " + dir.file("m.jsonl") + "\n");
    EXPECT_EQ(slurp(dir.file("m.jsonl")), slurp(dir.file("r.jsonl")));
}

// Rows made with one threshold are not mixed with rows made with another: resuming with another
// threshold (or detector, or shard), or with the same model scoring a file by the mean over its windows
// instead of the maximum, is refused, and the file is left as it was.
TEST(JsonLines, AResumeWithOtherSettingsIsRefused) {
    TempDir dir;
    make_corpus(dir);
    ASSERT_NE(test_support::run_program(run_args(dir)).exit_code, 1);
    const std::string csv = slurp(dir.file("r.csv")), jsonl = slurp(dir.file("r.jsonl"));
    {
        std::ofstream mean(dir.file("mean.json"));
        mean << R"({"label_index_real": 0, "label_index_fake": 1, "do_normalize": true, "file_score": "mean"})";
    }
    const std::string model = "detector static64000.onnx (sha256 " +
                              json::parse(slurp(dir.file("r.csv.meta.json")))["model"]["sha256"].get<std::string>();
    const struct {
        std::vector<std::string> options;
        std::string then, now;
    } cases[] = {
        {{"--threshold", "0.7"}, "threshold 0.5", "threshold 0.7"},
        {{"--sidecar", dir.file("mean.json")}, model + ")", model + ", a file scored by the mean over its windows)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        std::vector<std::string> args = run_args(dir);
        args[5] = "--resume";
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun resumed = test_support::run_program(args);
        EXPECT_EQ(resumed.exit_code, 1);
        EXPECT_EQ(resumed.out, "");
        EXPECT_NE(resumed.err.find("[csv] Cannot record what made " + dir.file("r.csv") + ": its results were made with " +
                                   c.then + " (" + dir.file("r.csv.meta.json") + "), this run's with " + c.now +
                                   ": resume with the same detector, threshold and shard, or start a new file\n"),
                  std::string::npos)
            << resumed.err;
        EXPECT_EQ(slurp(dir.file("r.csv")), csv);
        EXPECT_EQ(slurp(dir.file("r.jsonl")), jsonl);
    }
}


// Numbers are written in the fewest digits that read back as what they are: the threshold as the float
// it is (not the float widened, 0.6894999742507935), each window's P(fake) as its float, and the score,
// the largest of them, in the same digits. A file whose record was written with the float widened is
// the same threshold, and resumes.
TEST(JsonLines, NumbersReadBackAsTheyAreInTheirShortestForm) {
    TempDir dir;
    make_corpus(dir);
    std::vector<std::string> args = run_args(dir);
    args.insert(args.end(), {"--threshold", "0.6895"});
    ASSERT_NE(test_support::run_program(args).exit_code, 1);
    size_t scored = 0;
    for (const std::string& line : lines_of(slurp(dir.file("r.jsonl")))) {
        EXPECT_NE(line.find(",\"threshold\":0.6895,"), std::string::npos) << line;
        const json o = json::parse(line);
        if (o["score"].is_null()) continue;
        ++scored;
        std::string largest;
        float largest_value = -1;
        for (const json& w : o["timeline"]) {
            const std::string text = w["p_fake"].dump();
            char shortest[32];
            const float p = static_cast<float>(w["p_fake"].get<double>());
            EXPECT_EQ(text, std::string(shortest, std::to_chars(shortest, shortest + sizeof shortest, p).ptr));
            if (p > largest_value) {
                largest_value = p;
                largest = text;
            }
        }
        const size_t at = line.find("\"score\":") + 8;
        EXPECT_EQ(line.substr(at, line.find(',', at) - at), largest);
    }
    EXPECT_EQ(scored, 2u);
    const std::string record = slurp(dir.file("r.jsonl.meta.json"));
    EXPECT_NE(record.find(",\"threshold\":0.6895,"), std::string::npos) << record;

    for (const char* file : {"r.csv.meta.json", "r.jsonl.meta.json"}) {
        std::string old = slurp(dir.file(file));
        old.replace(old.find("0.6895"), 6, "0.6894999742507935");
        write_file(dir, file, old);
    }
    args[5] = "--resume";
    const ProgramRun resumed = test_support::run_program(args);
    EXPECT_NE(resumed.exit_code, 1) << resumed.err;
    EXPECT_EQ(resumed.err.find("Cannot record"), std::string::npos) << resumed.err;
}
