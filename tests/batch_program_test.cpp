// The batch run as a user meets it: the real executable over small recordings made at test time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/csv_writer.h"
#include "support/run_program.h"
#include "support/run_with_file_limit.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using test_support::run_program;
using test_support::slurp;
using test_support::TempDir;

const std::string rule = "------------------------------------------------------------\n";
const std::string header = csv_header_line;

void make_wav(const std::string& path, double seconds, int rate = 16000, int channels = 1) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate) * static_cast<size_t>(channels), 0.25f);
    ASSERT_TRUE(test_support::write_sound_file(path, samples, rate, channels)) << path;
}

std::string pad(const std::string& name) { return name + std::string(name.size() < 40 ? 40 - name.size() : 0, ' '); }

std::string summary(int scanned, int ok, int undecodable, int skipped, const std::string& csv = "", int left_out = 0) {
    return "\n" + rule + "  Batch Summary (preprocessing)\n" + rule + "  Scanned     : " + std::to_string(scanned) +
           "\n  OK          : " + std::to_string(ok) + "\n  Undecodable : " + std::to_string(undecodable) +
           "  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 0\n  Skipped     : " +
           std::to_string(skipped) + "  (resume)\n" +
           (left_out == 0 ? ""
                          : "  Left out    : " + std::to_string(left_out) +
                                "  (files the walk did not take; --details names them)\n") +
           (csv.empty() ? "" : "  CSV         : " + csv + "\n") + rule + "\n";
}

// A directory a.wav (1 s, 16 kHz), b.wav (0.5 s, 44.1 kHz stereo), bad.wav (not audio), notes.txt, sub/c.wav.
void make_tree(const TempDir& t) {
    mkdir(t.file("in").c_str(), 0755);
    mkdir(t.file("in/sub").c_str(), 0755);
    make_wav(t.file("in/a.wav"), 1.0);
    make_wav(t.file("in/b.wav"), 0.5, 44100, 2);
    make_wav(t.file("in/sub/c.wav"), 0.5);
    std::ofstream(t.file("in/bad.wav")) << "not audio";
    std::ofstream(t.file("in/notes.txt")) << "x";
}

TEST(BatchProgram, PreprocessingRunThenResumedRuns) {
    TempDir t;
    make_tree(t);
    const std::string in = t.file("in"), csv = t.file("out.csv");
    const std::string a = in + "/a.wav", b = in + "/b.wav", bad = in + "/bad.wav", c = in + "/sub/c.wav";

    ProgramRun first = run_program({in, "--preproc", "--no-vad", "--csv", csv});
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, rule + "Scanning: " + in + "\n\nFound 3 file(s)\n\n" + pad(a) +
                             " : 16000 Hz 1ch 1.00s -> 16k mono 1.00s, 1 win\n" + pad(b) +
                             " : 44100 Hz 2ch 0.50s -> 16k mono 0.50s, 1 win\n" + pad(bad) +
                             " : UNSUPPORTED  (no decoder for this content (text \"not audio\"))\n" +
                             summary(3, 2, 1, 0, csv, 1));
    const std::string rows = a + ",,PREPROC,16000,1,1.000,1.000,1,,,\n" + b + ",,PREPROC,44100,2,0.500,0.500,1,,,\n" +
                             bad + ",,UNSUPPORTED,,,,,,,,\"no decoder for this content (text \"\"not audio\"\")\"\n";
    EXPECT_EQ(slurp(csv), header + rows);

    // Resumed and recursive: only the file in the subdirectory is new; no second header.
    ProgramRun second = run_program({in, "-r", "--preproc", "--no-vad", "--resume", csv});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.err, "[resume] Loaded 3 entries from " + csv + "\n\n");
    EXPECT_EQ(second.out, rule + "Scanning: " + in + "  (recursive)\n\nFound 4 file(s)  (resume active)\n\n" + pad(c) +
                              " : 16000 Hz 1ch 0.50s -> 16k mono 0.50s, 1 win\n" + summary(1, 1, 0, 3, csv, 1));
    EXPECT_EQ(slurp(csv), header + rows + c + ",,PREPROC,16000,1,0.500,0.500,1,,,\n");

    // Everything listed already: nothing analysed; the exit code answers for the whole job, whose files
    // the earlier runs processed.
    ProgramRun third = run_program({in, "-r", "--preproc", "--no-vad", "--resume", csv});
    EXPECT_EQ(third.exit_code, 0);
    EXPECT_EQ(third.out, rule + "Scanning: " + in + "  (recursive)\n\nFound 4 file(s)  (resume active)\n\n" +
                             summary(0, 0, 0, 4, csv, 1));
    // --details names what the walk left out.
    ProgramRun details = run_program({in, "-r", "--preproc", "--no-vad", "--resume", csv, "--details"});
    EXPECT_NE(details.out.find("  Left out    : 1  (files the walk did not take)\n    " + in +
                               "/notes.txt  (not an audio extension)\n"),
              std::string::npos)
        << details.out;
}

TEST(BatchProgram, EmptyDirectoryAndTrailingSeparator) {
    TempDir t;
    mkdir(t.file("empty").c_str(), 0755);
    ProgramRun empty = run_program({t.file("empty"), "--preproc", "--no-vad"});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.out, rule + "Scanning: " + t.file("empty") + "\n\nFound 0 file(s)\n\n" + summary(0, 0, 0, 0));

    make_wav(t.file("empty/x.wav"), 0.5);
    ProgramRun slash = run_program({t.file("empty") + "/", "--preproc", "--no-vad"});
    EXPECT_EQ(slash.exit_code, 0);
    EXPECT_NE(slash.out.find("\n" + pad(t.file("empty") + "/x.wav") + " : 16000 Hz"), std::string::npos) << slash.out;
}

// A folder typed with or without a trailing separator names its files alike, so either resumes the
// other; an older run's doubled separators still match; entries that match nothing are said to.
TEST(BatchProgram, ResumeMatchesTheFolderHoweverItsEndIsTyped) {
    const std::string tail = ",,PREPROC,16000,1,0.500,0.500,1,,,\n";  // a row after its file name
    const std::string two_rows = "in/a.wav" + tail + "in/b.wav" + tail;
    const struct {
        std::string input;
        std::string earlier_rows;
        int skipped;
        std::string resume_line;
    } cases[] = {
        {"in/", two_rows, 2, ""},
        {"in//", two_rows, 2, ""},
        {"in", "in//a.wav" + tail, 1, ""},
        {"./in", two_rows, 0,
         "[resume] None of the 2 entries from r.csv names a file of this run: every file is analysed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir t;
        mkdir(t.file("in").c_str(), 0755);
        make_wav(t.file("in/a.wav"), 0.5);
        make_wav(t.file("in/b.wav"), 0.5);
        std::ofstream(t.file("r.csv"), std::ios::binary) << header << c.earlier_rows;
        const ProgramRun run =
            test_support::run_program_in(t.path(), {c.input, "--preproc", "--no-vad", "--resume", "r.csv"});
        EXPECT_EQ(run.exit_code, 0);
        const int entries = static_cast<int>(std::count(c.earlier_rows.begin(), c.earlier_rows.end(), '\n'));
        EXPECT_EQ(run.err, "[resume] Loaded " + std::to_string(entries) + " entries from r.csv\n\n" + c.resume_line);
        EXPECT_NE(run.out.find("  Skipped     : " + std::to_string(c.skipped) + "  (resume)\n"), std::string::npos)
            << run.out;
        const std::string prefix = c.input == "./in" ? "./in/" : "in/";
        std::string rows = c.earlier_rows;
        if (c.skipped == 0) rows += prefix + "a.wav" + tail + prefix + "b.wav" + tail;
        if (c.skipped == 1) rows += "in/b.wav" + tail;
        EXPECT_EQ(slurp(t.file("r.csv")), header + rows);
    }
}

TEST(BatchProgram, AllTooLongStillCountsAsProcessed) {
    TempDir t;
    make_tree(t);
    std::remove(t.file("in/bad.wav").c_str());
    ProgramRun run = run_program({t.file("in"), "--preproc", "--no-vad", "--max-seconds", "0.2", "--details"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("\n\nFile        : " + t.file("in/a.wav") + "\n  TOO_LONG  : "), std::string::npos);
    EXPECT_NE(run.out.find("  OK          : 2\n  TOO_LONG    : 2  (over --max-seconds 0.2 s; not decoded)\n"),
              std::string::npos);
}

// Names whose CSV field is guarded or quoted are skipped when resumed. The input directories begin with
// "=" and "'" so that the whole path, the CSV key, starts with them.
TEST(BatchProgram, ResumeSkipsNamesThatNeedTheFieldRule) {
    TempDir t;
    for (const char* dir : {"=in", "'in"}) {
        mkdir(t.file(dir).c_str(), 0755);
        for (const char* name : {"a,b.wav", "say \"x\".wav", "-m.wav", "'q.wav"})
            make_wav(t.file(std::string(dir) + "/" + name), 0.25);
    }
    for (const char* dir : {"=in", "'in"}) {
        const std::vector<std::string> args = {"-C",        t.path(),   KESTRIVO_EXE, dir,
                                               "--preproc", "--no-vad", "--resume",   "r.csv"};
        ProgramRun first = run_program(args, {}, "/usr/bin/env");
        EXPECT_EQ(first.exit_code, 0) << dir;
        // Every file is found among the earlier rows: skipped, and counted as processed for the exit code.
        ProgramRun again = run_program(args, {}, "/usr/bin/env");
        EXPECT_EQ(again.exit_code, 0) << dir << again.out;
        EXPECT_NE(again.out.find("  Scanned     : 0\n"), std::string::npos) << again.out;
        EXPECT_NE(again.out.find("  Skipped     : 4  (resume)\n"), std::string::npos) << again.out;
    }
    const std::string csv = slurp(t.file("r.csv"));
    EXPECT_EQ(csv.find(header), 0u);
    EXPECT_EQ(csv.find(header, 1), std::string::npos);
    EXPECT_NE(csv.find("\n\"'=in/a,b.wav\",,PREPROC"), std::string::npos);
    EXPECT_NE(csv.find("\n\"'in/say \"\"x\"\".wav\",,PREPROC"), std::string::npos);
}

TEST(BatchProgram, SingleFileWritesItsRowEvenWhenListed) {
    TempDir t;
    make_wav(t.file("one.wav"), 0.5);
    const std::string row = t.file("one.wav") + ",,PREPROC,16000,1,0.500,0.500,1,,,\n";
    ProgramRun run = run_program({t.file("one.wav"), "--preproc", "--no-vad", "--csv", t.file("o.csv")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, pad(t.file("one.wav")) + " : 16000 Hz 1ch 0.50s -> 16k mono 0.50s, 1 win\n");
    EXPECT_EQ(slurp(t.file("o.csv")), header + row);

    run = run_program({t.file("one.wav"), "--preproc", "--no-vad", "--resume", t.file("o.csv")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(slurp(t.file("o.csv")), header + row + row);

    ProgramRun missing = run_program({t.file("gone.wav"), "--preproc", "--no-vad", "--csv", t.file("m.csv")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(slurp(t.file("m.csv")).substr(0, header.size() + t.file("gone.wav").size() + 2),
              header + t.file("gone.wav") + ",,");
}

TEST(BatchProgram, CsvThatCannotBeOpenedOrWritten) {
    TempDir t;
    make_tree(t);
    // The system's reason follows the path.
    const std::pair<std::string, std::string> unopenable[] = {
        {t.file("no/such/dir/out.csv"), "No such file or directory"},
        {t.file("in/a.wav/out.csv"), "Not a directory"},
        {t.file("in"), "Is a directory"},
    };
    for (const auto& [bad_path, reason] : unopenable) {
        ProgramRun unopened = run_program({t.file("in"), "--preproc", "--no-vad", "--csv", bad_path});
        EXPECT_EQ(unopened.exit_code, 1);
        EXPECT_EQ(unopened.out, "");
        EXPECT_EQ(unopened.err, "[csv] Cannot open for writing: " + bad_path + ": " + reason + "\n");
    }

    // Every row is lost when the file can grow no further (here at a file size limit of the header's
    // size, which the small record beside it fits in too): reported once, and the run does not pass for
    // a success.
    const std::string csv = t.file("full.csv");
    for (const std::string& input : {t.file("in"), t.file("in/a.wav")}) {
        ProgramRun full =
            test_support::run_with_file_limit({input, "--preproc", "--no-vad", "--csv", csv}, header.size());
        EXPECT_EQ(full.exit_code, 1) << input;
        EXPECT_EQ(full.err, "[csv] Cannot write to " + csv + ": File too large\n") << input;
        if (input == t.file("in")) {
            EXPECT_NE(full.out.find("  CSV         : " + csv +
                                    "  (INCOMPLETE: rows could not be written; see [csv] above)\n"),
                      std::string::npos)
                << full.out;
        }
    }

    // A device is no results file: refused before anything is read.
    ProgramRun device = run_program({t.file("in"), "--preproc", "--no-vad", "--csv", "/dev/full"});
    EXPECT_EQ(device.exit_code, 1);
    EXPECT_EQ(device.out, "");
    EXPECT_EQ(device.err, "[error] --csv /dev/full: not a regular file (character device)\n");
}

// Each row is written and flushed before the next file starts: a run killed mid-batch leaves every
// finished file's row whole on disk. The run is held mid-batch by a small stdout pipe nobody drains.
TEST(BatchProgram, RowsOfFinishedFilesSurviveAKill) {
    TempDir t;
    const int count = 80;
    mkdir(t.file("in").c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "in/f%03d.wav", i);
        paths.push_back(t.file(name));
        make_wav(paths.back(), 0.1);
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    const std::string exe = KESTRIVO_EXE, csv = t.file("k.csv"), in = t.file("in");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDERR_FILENO);
        dup2(null_fd, STDIN_FILENO);
        close(out[0]);
        setenv("NO_COLOR", "1", 1);
        execl(exe.c_str(), exe.c_str(), in.c_str(), "--preproc", "--no-vad", "--details", "--csv", csv.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The console text of file k appears only after the rows of files 1 to k-1 were written.
    std::string seen;
    size_t started = 0;
    char buffer[512];
    while (started < 2) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        seen.append(buffer, static_cast<size_t>(n));
        started = 0;
        for (size_t at = seen.find("File        : "); at != std::string::npos; at = seen.find("File        : ", at + 1))
            ++started;
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before it was killed";

    const std::string text = slurp(csv);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    for (size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
        lines.push_back(text.substr(from, to - from));
    ASSERT_GE(lines.size(), started);  // the header and at least started - 1 rows
    ASSERT_LT(lines.size(), static_cast<size_t>(count) + 1);
    EXPECT_EQ(lines[0] + "\n", header);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], paths[i - 1] + ",,PREPROC,16000,1,0.100,0.100,1,,,");
}

// A row cut short at the end of the results file (full disk, killed run) is dropped on resume, its file
// analysed again, and the file ends as a complete run leaves it, wherever the cut fell.
TEST(BatchProgram, ResumeAfterARowCutShortEndsWithTheCompleteFile) {
    TempDir t;
    make_tree(t);
    make_wav(t.file("in/z, \"quoted\".wav"), 0.25);
    const std::string in = t.file("in"), csv = t.file("r.csv");
    ASSERT_EQ(run_program({in, "--preproc", "--no-vad", "--csv", csv}).exit_code, 0);
    const std::string complete = slurp(csv);
    const size_t last_row = complete.rfind('\n', complete.size() - 2) + 1;
    ASSERT_EQ(complete.substr(last_row, 2), "\"/");
    for (size_t cut : {last_row + 1, last_row + in.size() + 5, complete.size() - 1}) {
        std::ofstream(csv, std::ios::binary) << complete.substr(0, cut);
        ProgramRun resumed = run_program({in, "--preproc", "--no-vad", "--resume", csv});
        EXPECT_EQ(resumed.exit_code, 0) << cut;
        EXPECT_NE(resumed.out.find("  Scanned     : 1\n"), std::string::npos) << cut << resumed.out;
        EXPECT_EQ(slurp(csv), complete) << cut;
        ProgramRun again = run_program({in, "--preproc", "--no-vad", "--resume", csv});
        EXPECT_NE(again.out.find("  Scanned     : 0\n"), std::string::npos) << cut << again.out;
    }
}

// A row longer than a stdio buffer still reaches the file in one write() call, so a kill cannot split it.
TEST(BatchProgram, EachCsvRowIsOneWrite) {
    TempDir t;
    std::string dir = t.path();
    for (int i = 0; i < 12; ++i) {
        dir += "/" + std::string(200, '"');
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    const std::string input = dir + "/a.wav", csv = t.file("r.csv"), log = t.file("trace.txt");
    std::ofstream(input) << "not audio";  // its row is as long as its name, whatever it holds
    ProgramRun traced = run_program({"-e", "trace=openat,write,close", "-e", "signal=none", "-s", "0", "-o", log,
                                     KESTRIVO_EXE, input, "--preproc", "--no-vad", "--csv", csv},
                                    {}, "/usr/bin/strace");
    const std::string rows = slurp(csv);
    ASSERT_NE(rows.find(",UNSUPPORTED,"), std::string::npos) << traced.err;
    ASSERT_GT(rows.size(), header.size() + 4096);
    std::istringstream trace(slurp(log));
    std::string fd;
    std::vector<size_t> sizes;
    for (std::string line; std::getline(trace, line);) {
        if (line.starts_with("openat(") && line.find("\"" + csv + "\"") != std::string::npos)
            fd = line.substr(line.rfind("= ") + 2);
        else if (!fd.empty() && line.starts_with("write(" + fd + ","))
            sizes.push_back(std::stoul(line.substr(line.rfind("= ") + 2)));
        else if (!fd.empty() && line.starts_with("close(" + fd + ")"))
            fd.clear();
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{header.size(), rows.size() - header.size()}));
}

// Runs the program under a pseudo-terminal; `redirect` sends one stream to a file instead.
ProgramRun run_on_terminal(const std::string& args, const std::string& redirect, const std::vector<std::string>& env) {
    return run_program({"-qec", std::string(KESTRIVO_EXE) + " " + args + " " + redirect, "/dev/null"}, env,
                       "/usr/bin/script");
}

TEST(BatchProgram, ProgressLineAndColoursFollowTheTerminals) {
    TempDir t;
    make_tree(t);
    const std::string args = t.file("in") + " --preproc --no-vad";
    const std::string a = t.file("in/a.wav"), b = t.file("in/b.wav"), bad = t.file("in/bad.wav");
    const std::string progress = "\x1b[2K\r[1/3] " + a + "\r\x1b[2K\r\x1b[2K\r[2/3] " + b + "\r\x1b[2K\r" +
                                 "\x1b[2K\r[3/3] " + bad + "\r\x1b[2K\r";

    // Standard error on the terminal, standard output in a file: progress line, plain report.
    ProgramRun err_tty = run_on_terminal(args, "> " + t.file("out.txt"), {"-NO_COLOR"});
    EXPECT_EQ(err_tty.out, progress);
    const std::string plain = slurp(t.file("out.txt"));
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(plain.find("\nScanning: "), std::string::npos);

    // Standard output on the terminal, standard error in a file: colours, no progress line.
    ProgramRun out_tty = run_on_terminal(args, "2> " + t.file("err.txt"), {"-NO_COLOR"});
    EXPECT_EQ(slurp(t.file("err.txt")), "");
    EXPECT_NE(out_tty.out.find("\x1b[36mScanning:\x1b[0m " + t.file("in")), std::string::npos);
    EXPECT_NE(out_tty.out.find("  \x1b[36mScanned\x1b[0m     : 3"), std::string::npos);

    // NO_COLOR, even empty, switches both off.
    ProgramRun no_color = run_on_terminal(args, "", {"NO_COLOR="});
    EXPECT_EQ(no_color.out.find('\x1b'), std::string::npos);
    EXPECT_NE(no_color.out.find("Scanning: "), std::string::npos);
}

// A name holding escape sequences and line feeds cannot rewrite the terminal: there it is shown escaped
// (NO_COLOR or not), while the CSV file and a redirected report keep its exact bytes.
TEST(BatchProgram, ControlBytesInNamesAreEscapedOnTheTerminalOnly) {
    TempDir t;
    mkdir(t.file("in").c_str(), 0755);
    const std::string raw = t.file("in/\x1b[2J\x1b]0;owned\x07two\nlines.wav");
    const std::string shown = t.file("in/\\x1b[2J\\x1b]0;owned\\x07two\\nlines.wav");
    make_wav(raw, 0.25);
    const std::string row = ",,PREPROC,16000,1,0.250,0.250,1,,,\n";
    for (const std::string& input : {t.file("in"), raw}) {
        const std::string quoted_input = "'" + input + "'";
        ProgramRun terminal = run_on_terminal(
            quoted_input + " --preproc --no-vad --details --dump --csv " + t.file("r.csv"), "", {"NO_COLOR="});
        EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos) << terminal.out;
        EXPECT_NE(terminal.out.find("File        : " + shown + "\r\n"), std::string::npos) << terminal.out;
        EXPECT_NE(terminal.out.find("  dump      : " + shown.substr(0, shown.size() - 4) + "_16k.wav\r\n"),
                  std::string::npos)
            << terminal.out;
        EXPECT_EQ(slurp(t.file("r.csv")), header + "\"" + raw + "\"" + row) << input;
        std::remove((raw.substr(0, raw.size() - 4) + "_16k.wav").c_str());

        ProgramRun redirected = run_program({input, "--preproc", "--no-vad"});
        EXPECT_NE(redirected.out.find(raw + " : 16000 Hz"), std::string::npos) << redirected.out;
    }
    // Standard error names files too: a dump that cannot be written (a directory holds its name).
    const std::string dump = raw.substr(0, raw.size() - 4) + "_16k.wav";
    mkdir(dump.c_str(), 0755);
    ProgramRun terminal = run_on_terminal("'" + raw + "' --preproc --no-vad --dump", "", {"NO_COLOR="});
    EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("[dump] Cannot write: " + shown.substr(0, shown.size() - 4) + "_16k.wav\r\n"),
              std::string::npos)
        << terminal.out;
}

// A file whose analysis runs out of memory is an ERROR line in every results file, not on the
// console and in the CSV alone. The address-space limit makes the 16 kHz signal of a 50-minute file
// (sparse on disk) impossible to allocate, while the small file beside it fits.
TEST(BatchProgram, AFileThatRunsOutOfMemoryIsRecordedEverywhere) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own mappings exceed any address-space limit";
#else
    TempDir t;
    mkdir(t.file("in").c_str(), 0755);
    make_wav(t.file("in/a.wav"), 1.0);
    {
        std::vector<float> none;
        ASSERT_TRUE(test_support::write_sound_file(t.file("in/big.wav"), none, 48000, 1));
        // Grow the data chunk to 50 minutes of 16-bit silence without writing it.
        const uint32_t bytes = 48000u * 3000u * 2u;
        std::fstream f(t.file("in/big.wav"), std::ios::in | std::ios::out | std::ios::binary);
        std::string head(44, '\0');
        f.read(head.data(), 44);
        ASSERT_EQ(head.substr(36, 4), "data");
        const uint32_t riff = 36 + bytes;
        f.seekp(4);
        f.write(reinterpret_cast<const char*>(&riff), 4);
        f.seekp(40);
        f.write(reinterpret_cast<const char*>(&bytes), 4);
        f.close();
        ASSERT_EQ(truncate(t.file("in/big.wav").c_str(), 44 + static_cast<off_t>(bytes)), 0);
    }
    const ProgramRun r = run_program({"--as=157286400", KESTRIVO_EXE, t.file("in"), "--preproc", "--no-vad", "--csv",
                                      t.file("r.csv"), "--jsonl", t.file("r.jsonl"), "--html", t.file("r.html")},
                                     {}, "/usr/bin/prlimit");
    EXPECT_NE(r.out.find("big.wav     : ERROR  (out of memory while analysing this file)"), std::string::npos)
        << r.out << r.err;
    const std::string csv = slurp(t.file("r.csv")), jsonl = slurp(t.file("r.jsonl")), html = slurp(t.file("r.html"));
    EXPECT_NE(csv.find("out of memory while analysing this file"), std::string::npos) << csv;
    EXPECT_NE(jsonl.find("out of memory while analysing this file"), std::string::npos) << jsonl;
    EXPECT_NE(html.find("out of memory while analysing this file"), std::string::npos);
    EXPECT_NE(jsonl.find("a.wav"), std::string::npos) << jsonl;
#endif
}

}  // namespace
