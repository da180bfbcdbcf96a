// Results files that could destroy data: a results file that is an input, two results that are one file,
// links, FIFOs and devices, an HTML report interrupted while written, and --threads past the cores.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "support/run_with_file_limit.h"
#include "support/runtime_fixtures.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using test_support::run_program;
using test_support::slurp;

void make_wav(const std::string& path) {
    std::vector<float> samples(8000, 0.25f);
    ASSERT_TRUE(test_support::write_sound_file(path, samples, 16000, 1)) << path;
}

// Every file in the folder with its bytes (a link as "-> target"), to show that nothing changed.
std::string folder_state(const std::string& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries.push_back(name + " -> " + std::filesystem::read_symlink(entry.path()).string());
        else if (entry.is_regular_file())
            entries.push_back(name + ": " + slurp(entry.path().string()));
        else
            entries.push_back(name + " (special)");
    }
    std::sort(entries.begin(), entries.end());
    std::string state;
    for (const std::string& e : entries) state += e + "\n";
    return state;
}

// Each run is refused before anything is read or written: exit 1, nothing on standard output, one line
// naming the clash, and every file in the folder as it was.
TEST(ResultsFiles, AResultsFileThatWouldDestroyDataIsRefused) {
    TempDir t;
    const std::string d = t.path();
    make_wav(t.file("a.wav"));
    make_wav(t.file("b.wav"));
    write_file(t, "r.csv", "filename,score\n");
    ASSERT_EQ(link(t.file("b.wav").c_str(), t.file("hard.wav").c_str()), 0);
    ASSERT_EQ(symlink(t.file("b.wav").c_str(), t.file("link.html").c_str()), 0);
    ASSERT_EQ(mkfifo(t.file("fifo").c_str(), 0644), 0);
    const std::string up = "{D}/../" + std::filesystem::path(d).filename().string() + "/./r.txt";
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--csv", "{D}/a.wav"}, "--csv {D}/a.wav is the input {D}/a.wav (it would be overwritten)"},
        {{"--html", "{D}/a.wav"}, "--html {D}/a.wav is the input {D}/a.wav (it would be overwritten)"},
        {{"--jsonl", "{D}/hard.wav", "--csv", "{D}/b.wav"}, "--jsonl {D}/hard.wav is the same file as --csv {D}/b.wav"},
        {{"--csv", "{D}/x.csv", "--jsonl", "{D}/hard.wav", "--html", "{D}/b.wav"},
         "--html {D}/b.wav is the same file as --jsonl {D}/hard.wav"},
        {{"--csv", "{D}/r.txt", "--jsonl", "{D}/r.txt"}, "--jsonl {D}/r.txt is the same file as --csv {D}/r.txt"},
        {{"--csv", "{D}/r.txt", "--html", up}, "--html " + up + " is the same file as --csv {D}/r.txt"},
        {{"--csv", "{D}/r.csv", "--jsonl", "{D}/r.csv.meta.json"},
         "--jsonl {D}/r.csv.meta.json is the same file as the record of --csv {D}/r.csv ({D}/r.csv.meta.json)"},
        {{"--html", "{D}/link.html"}, "--html {D}/link.html: symbolic link (not followed)"},
        {{"--csv", "{D}/fifo"}, "--csv {D}/fifo: not a regular file (FIFO)"},
        {{"--jsonl", "/dev/null"}, "--jsonl /dev/null: not a regular file (character device)"},
        {{"--resume", "{D}/fifo", "--csv", "{D}/out.csv"}, "--resume {D}/fifo: not a regular file (FIFO)"},
        {{"--resume", "/dev/zero", "--csv", "{D}/out.csv"},
         "--resume /dev/zero: not a regular file (character device)"},
        {{"--resume", "{D}/r.csv", "--jsonl", "{D}/r.csv"}, "--jsonl {D}/r.csv is the same file as --csv {D}/r.csv"},
        {{"--resume", "{D}/r.csv", "--csv", "{D}/o.csv", "--html", "{D}/r.csv"},
         "--resume {D}/r.csv is the same file as --html {D}/r.csv"},
    };
    const auto fill = [&](std::string text) {
        for (size_t at = 0; (at = text.find("{D}", at)) != std::string::npos; at += d.size()) text.replace(at, 3, d);
        return text;
    };
    const std::string before = folder_state(d);
    for (const auto& c : cases) {
        std::vector<std::string> args = {t.file("a.wav"), "--preproc", "--no-vad"};
        for (const std::string& option : c.options) args.push_back(fill(option));
        const std::string error = fill(c.error);
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.exit_code, 1) << error;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "[error] " + error + "\n");
        EXPECT_EQ(folder_state(d), before) << error;
    }
}

// The check leaves every ordinary run alone: the CSV may be the resume file, under any name for it.
TEST(ResultsFiles, OrdinaryResultsFilesPass) {
    TempDir t;
    make_wav(t.file("a.wav"));
    const std::string csv = t.file("r.csv");
    ASSERT_EQ(run_program({t.file("a.wav"), "--preproc", "--no-vad", "--csv", csv, "--jsonl", t.file("r.jsonl")})
                  .exit_code,
              0);
    const ProgramRun resumed = run_program({t.path(), "--preproc", "--no-vad", "--resume", csv, "--csv",
                                            t.path() + "/./r.csv", "--jsonl", t.file("r.jsonl"), "--html",
                                            t.file("r.html")});
    // The exit code covers the whole job: the file the earlier run analysed counts.
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("  Skipped     : 1  (resume)\n"), std::string::npos) << resumed.out;
}

// The page is written under another name and renamed over the old one: a page that cannot be written
// whole (here, past a file size limit) leaves the old report as it was, and no temporary file behind.
TEST(ResultsFiles, AnHtmlReportThatCannotBeWrittenLeavesTheOldOne) {
    TempDir t;
    std::filesystem::create_directories(t.file("in"));
    make_wav(t.file("in/a.wav"));
    const std::string html = write_file(t, "r.html", "the old report\n");
    const ProgramRun limited =
        test_support::run_with_file_limit({t.file("in"), "--preproc", "--no-vad", "--html", html}, 4096);
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_EQ(limited.err, "[html] Cannot write " + html + ": File too large\n");
    EXPECT_EQ(folder_state(t.path()), "in (special)\nr.html: the old report\n\n");

    const ProgramRun whole = run_program({t.file("in"), "--preproc", "--no-vad", "--html", html});
    EXPECT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(slurp(html).rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), std::filesystem::directory_iterator()), 2);
}

TEST(ResultsFiles, AReplacedFileIsNeverWrittenThroughALink) {
    TempDir t;
    const std::string victim = write_file(t, "victim.txt", "victim\n");
    std::string error;
    // A new file, then a whole new content.
    ASSERT_TRUE(replace_file(t.file("r.html"), "first", error)) << error;
    ASSERT_TRUE(replace_file(t.file("r.html"), "second", error)) << error;
    EXPECT_EQ(slurp(t.file("r.html")), "second");
    // A link at the path is replaced, its target left alone.
    ASSERT_EQ(symlink(victim.c_str(), t.file("link.html").c_str()), 0);
    ASSERT_TRUE(replace_file(t.file("link.html"), "page", error)) << error;
    EXPECT_FALSE(std::filesystem::is_symlink(t.file("link.html")));
    EXPECT_EQ(slurp(t.file("link.html")), "page");
    // A link planted at the temporary name is passed over.
    const std::string planted = t.file(".p.html." + std::to_string(getpid()) + "-0.tmp");
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_TRUE(replace_file(t.file("p.html"), "page", error)) << error;
    EXPECT_EQ(slurp(t.file("p.html")), "page");
    EXPECT_EQ(slurp(victim), "victim\n");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    // A folder that is not there.
    EXPECT_FALSE(replace_file(t.file("none/r.html"), "page", error));
    EXPECT_EQ(error, "No such file or directory");
}

// More detector threads than the cores the process may run on only make them wait for each other.
TEST(ResultsFiles, ThreadsAreCappedAtTheUsableCores) {
    TempDir t;
    make_wav(t.file("a.wav"));
    const std::string notice = "[model] --threads 1000 capped at 1: the cores this process may run on\n";
    for (const std::string threads : {"1000", "1"}) {
        const ProgramRun run = run_program({"-c", "0", KESTRIVO_EXE, t.file("a.wav"), "--cpu", "--no-vad", "--model",
                                            model_fixture("static64000.onnx"), "--threads", threads},
                                           {}, "/usr/bin/taskset");
        EXPECT_NE(run.exit_code, 1) << run.err;
        if (threads == "1000") {
            EXPECT_NE(run.err.find(notice), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("capped"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
