#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "report/csv_field.h"
#include "report/csv_writer.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using test_support::slurp;
using test_support::TempDir;

TEST(CsvField, Rule) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain.wav", "plain.wav"},
        {"a,b.wav", "\"a,b.wav\""},
        {"say \"hi\".wav", "\"say \"\"hi\"\".wav\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rinside", "\"cr\rinside\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        {"-x.wav", "'-x.wav"},
        {"-", "-"},
        {"+x.wav", "'+x.wav"},
        {"=x.wav", "'=x.wav"},
        {"@x.wav", "'@x.wav"},
        {"\tx.wav", "'\tx.wav"},
        {"\rx.wav", "\"'\rx.wav\""},
        {"-a,b", "\"'-a,b\""},
        {"'quoted.wav", "'quoted.wav"},
        {"x-y.wav", "x-y.wav"},
    };
    for (const auto& [text, field] : cases) {
        EXPECT_EQ(encode_csv_field(text), field) << text;
        // Unquoted fields read back as written; undoing the guard gives the text again.
        if (field.empty() || field[0] != '"') {
            EXPECT_EQ(strip_csv_guard(field), text) << text;
        }
    }
}

// Python's csv module, a reader we did not write, reads every name back whole from our rows.
TEST(CsvField, AStandardReaderReadsEveryNameBack) {
    TempDir t;
    const std::string names[] = {"plain.wav", "cr\rinside.wav", "crlf\r\nin.wav", "lf\nin.wav",
                                 "a,b.wav",   "say \"hi\".wav", "end.wav\r"};
    std::string text = csv_header_line, expected;
    FileResult failed;
    failed.status = Status::unreadable;
    failed.reason = "reason\rwith CR";
    for (const std::string& n : names) {
        text += format_csv_row(n, failed);
        // Both sides are compared as hex, so CRs and line feeds inside a name cannot be confused
        // with the line end after each row. The unsigned char keeps a byte above 7f from being
        // sign-extended past the two digits that fit in hex.
        for (unsigned char c : n + "|" + failed.reason) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            expected += hex;
        }
        expected += "\n";
    }
    // The temporary stream closes at the end of this statement, so the rows are on disk before
    // Python starts.
    std::ofstream(t.file("r.csv"), std::ios::binary) << text;
    // The empty newline argument stops Python from translating CRs inside fields, [1:] skips the
    // header, and r[10] is the reason, the last of eleven columns.
    const std::string command =
        "python3 -c 'import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\")))[1:]\n"
        "print(\"\".join((r[0] + \"|\" + r[10]).encode().hex() + \"\\n\" for r in rows), end=\"\")' " +
        t.file("r.csv") + " > " + t.file("read.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(t.file("read.txt")), expected);
}

// A result whose audio columns are all filled. The score, the speech figures and the reason keep
// their defaults, for the tests to set as needed.
FileResult complete(Status status) {
    FileResult r;
    r.status = status;
    r.src_sr = 44100;
    r.src_channels = 2;
    r.src_seconds = 3.0004;
    r.out_seconds = 3.0;
    r.windows = 1;
    return r;
}

// Empty cells follow from the result: no score without a verdict, no speech figures unless vad_ran
// is set, no audio columns when the source was never measured. The commas stay, so the reason is
// in the eleventh column throughout.
TEST(CsvRow, Shapes) {
    FileResult scored = complete(Status::ai);
    scored.p_fake = 0.98765;
    scored.vad_ran = true;
    scored.speech_s = 1.2345;
    scored.speech_ratio = 0.41;
    // The score has four decimals, the seconds and the ratio three. The double nearest to 1.2345
    // lies just below it, hence 1.234.
    EXPECT_EQ(format_csv_row("a.wav", scored), "a.wav,0.9877,AI,44100,2,3.000,3.000,1,1.234,0.410,\n");

    EXPECT_EQ(format_csv_row("a.wav", complete(Status::preproc)), "a.wav,,PREPROC,44100,2,3.000,3.000,1,,,\n");

    FileResult no_speech = complete(Status::no_speech);
    no_speech.vad_ran = true;
    no_speech.speech_s = 0.1;
    no_speech.speech_ratio = 0.033;
    no_speech.reason = "speech 0.10s < 0.50s min (3/93 chunks)";
    EXPECT_EQ(format_csv_row("-n.wav", no_speech),
              "'-n.wav,,NO_SPEECH,44100,2,3.000,3.000,1,0.100,0.033,speech 0.10s < 0.50s min (3/93 chunks)\n");

    FileResult failed;
    failed.status = Status::unreadable;
    failed.reason = "not a RIFF/WAVE container";
    EXPECT_EQ(format_csv_row("b,c.wav", failed), "\"b,c.wav\",,UNREADABLE,,,,,,,,not a RIFF/WAVE container\n");
    failed.status = Status::error;
    failed.reason = "inference failed: bad shape [1, 2]";
    EXPECT_EQ(format_csv_row("e.wav", failed), "e.wav,,ERROR,,,,,,,,\"inference failed: bad shape [1, 2]\"\n");

    FileResult too_long = complete(Status::too_long);
    // With the rate at 0 the channels, lengths and window count are expected empty too, although
    // complete() filled them in.
    too_long.src_sr = 0;
    too_long.reason = "src 7200.0 s > --max-seconds 3600 (0 disables)";
    EXPECT_EQ(format_csv_row("l.wav", too_long),
              "l.wav,,TOO_LONG,,,,,,,,src 7200.0 s > --max-seconds 3600 (0 disables)\n");
}

const std::string header = csv_header_line;

TEST(CsvFile, HeaderOnCreateAndOnAppendToANewOrEmptyFileOnly) {
    TempDir t;
    const std::string fresh = t.file("fresh.csv"), created = t.file("created.csv"), empty = t.file("empty.csv"),
                      filled = t.file("filled.csv");
    std::ofstream(fresh) << "old content\n";
    std::ofstream(empty) << "";
    std::ofstream(filled) << header << "a.wav,,PREPROC,1,1,1.000,1.000,1,,,\n";
    const FileResult row = complete(Status::preproc);
    struct Case {
        std::string path;
        bool append;
        std::string expected;
    };
    const Case cases[] = {
        {fresh, false, header + format_csv_row("x.wav", row)},
        {created, true, header + format_csv_row("x.wav", row)},
        {empty, true, header + format_csv_row("x.wav", row)},
        {filled, true, header + "a.wav,,PREPROC,1,1,1.000,1.000,1,,,\n" + format_csv_row("x.wav", row)},
    };
    // Only {fresh, false} replaces old content. Of the three appends, filled must not get a second
    // header.
    for (const Case& c : cases) {
        CsvFile csv;
        std::string error;
        ASSERT_TRUE(csv.open(c.path, c.append, error)) << c.path << error;
        csv.write_row("x.wav", row);
        // Flushed per row: on disk before the file is closed.
        EXPECT_EQ(slurp(c.path), c.expected) << c.path;
        csv.close();
        EXPECT_FALSE(csv.failed());
    }
    CsvFile none;
    std::string error;
    EXPECT_FALSE(none.open(t.file("no/such/dir.csv"), false, error));
    EXPECT_EQ(error, "No such file or directory");
    none.write_row("x.wav", row);  // no file: nothing happens
    // failed() speaks of writes, not of a refused open, so a caller has to look at the result of
    // open() as well.
    EXPECT_FALSE(none.failed());
}

// A row cut short (full disk, killed run) is dropped when the file is opened for appending, so the next
// row starts on a line of its own and the cut row's file gets a whole row again.
TEST(CsvFile, AppendingDropsAnUnfinishedLastRow) {
    TempDir t;
    const std::string a = "a.wav,,PREPROC,1,1,1.000,1.000,1,,,\n";
    const std::string x = format_csv_row("x.wav", complete(Status::preproc));
    // The end of the last whole row has to be found with quoting in mind. In the third and fourth
    // cases the cut row holds a line feed inside open quotes, so cutting after the last line feed
    // would leave half a row. In the fifth the final "" is an escaped quote and the field is still
    // open. A cut header leaves nothing to keep, so a new one is written.
    const std::pair<std::string, std::string> cases[] = {
        {header + a, header + a + x},
        {header + a + "b.wav,,PREP", header + a + x},
        {header + a + "b.wav,,ERROR,,,,,,,,\"inference failed: line one\nline tw", header + a + x},
        {header + a + "\"dir/two\nlines", header + a + x},
        {header + a + "\"say \"\"hi\"\"\n.wav\",,ERROR,,,,,,,,\"x\"\"", header + a + x},
        {header + "\"a,b.wav\",,UNREADABLE,,,,,,,,reason\n", header + "\"a,b.wav\",,UNREADABLE,,,,,,,,reason\n" + x},
        {"filename,sco", header + x},
    };
    for (const auto& [before, after] : cases) {
        std::ofstream(t.file("r.csv"), std::ios::binary) << before;
        CsvFile csv;
        std::string error;
        ASSERT_TRUE(csv.open(t.file("r.csv"), true, error)) << error;
        csv.write_row("x.wav", complete(Status::preproc));
        csv.close();
        EXPECT_EQ(slurp(t.file("r.csv")), after) << before;
    }
}

// A write that fails part-way (here at a file size limit) leaves no part of its row behind.
TEST(CsvFile, AFailedWriteLeavesOnlyCompleteRows) {
    TempDir t;
    const std::string path = t.file("r.csv");
    const std::string row = format_csv_row("x.wav", complete(Status::preproc));
    const pid_t pid = fork();
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets
        // the write fail with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for the header, one row and 10 bytes more, so the second row of 40 bytes fails
        // after a part of it may have been written.
        const rlimit limit{header.size() + row.size() + 10, header.size() + row.size() + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::fclose(stderr);
        CsvFile csv;
        std::string error;
        // The child leaves through _exit, so destructors and exit handlers copied from the parent,
        // that of t included, do not run in it. Code 3 means the open failed, 4 that no failure
        // was noted.
        if (!csv.open(path, false, error)) _exit(3);
        for (int i = 0; i < 3; ++i) csv.write_row("x.wav", complete(Status::preproc));
        csv.close();
        _exit(csv.failed() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(path), header + row);
}

// Every write fails (here at a file size limit of 0 bytes): reported once.
TEST(CsvFile, AFailedWriteIsReportedOnce) {
    TempDir t;
    const std::string path = t.file("r.csv");
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Not even the header fits, yet open() still has to succeed here, or the child exits with
        // 3.
        const rlimit limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        dup2(err[1], STDERR_FILENO);
        CsvFile csv;
        std::string error;
        if (!csv.open(path, false, error)) _exit(3);
        for (int i = 0; i < 3; ++i) csv.write_row("x.wav", complete(Status::preproc));
        csv.close();
        // _exit does not flush stdio buffers, so this is done by hand.
        std::fflush(stderr);
        _exit(csv.failed() ? 0 : 4);
    }
    // While the parent holds its own write end, read() would never see the end of the pipe and the
    // loop below would not finish.
    close(err[1]);
    std::string reported;
    char buffer[256];
    // The pipe is drained before waitpid, so the child cannot block on a full pipe while the
    // parent waits for it.
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reported, "[csv] Cannot write to " + path + ": File too large\n");
    EXPECT_EQ(slurp(path), "");
}

// A results file is written only when it is a regular file or new: a link is not followed, and a FIFO
// or device is neither waited on nor written to.
TEST(CsvFile, OnlyARegularFileIsOpened) {
    TempDir t;
    std::ofstream(t.file("target.csv")) << "kept";
    ASSERT_EQ(symlink(t.file("target.csv").c_str(), t.file("link.csv").c_str()), 0);
    // The FIFO has no reader, so an ordinary blocking open for writing would hang the test here.
    ASSERT_EQ(mkfifo(t.file("fifo.csv").c_str(), 0644), 0);
    const std::pair<std::string, std::string> refused[] = {
        {t.file("link.csv"), "symbolic link (not followed)"},
        {t.file("fifo.csv"), "not a regular file (FIFO)"},
        {"/dev/full", "not a regular file (character device)"},
        {t.path(), "Is a directory"},
    };
    // Both modes matter: without append a followed link would empty its target, with append it
    // would add to it. The content check after the loop covers both.
    for (const bool append : {false, true}) {
        for (const auto& [path, reason] : refused) {
            CsvFile csv;
            std::string error;
            EXPECT_FALSE(csv.open(path, append, error)) << path;
            EXPECT_EQ(error, reason) << path;
        }
    }
    EXPECT_EQ(slurp(t.file("target.csv")), "kept");
}

}  // namespace
