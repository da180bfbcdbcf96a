/*
 * Writes results with the CSV writer and reads them back as a resume set, whose keys are the
 * filenames of the finished rows. Hand-made files then cover what the writer would not produce,
 * such as rows cut short, and paths that are not regular files must leave the set empty. Each load
 * goes through one helper that also returns the message on standard error, because the loader
 * reports there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "report/csv_writer.h"
#include "report/resume_set.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

struct Loaded {
    ResumeSet set;
    std::string err;
};

// The capture is ended before returning, since googletest allows only one capture of standard
// error at a time.
Loaded load(const std::string& path) {
    Loaded l;
    testing::internal::CaptureStderr();
    load_resume_set(path, l.set);
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

TEST(ResumeSet, EveryWrittenNameIsReadBackAsItsOwnKey) {
    TempDir t;
    // The names hold what can upset a CSV reader: commas, quotes, line breaks, a very long field,
    // and first characters that a spreadsheet takes for a formula. Those that already begin with a
    // single quote must come back with it.
    const std::string names[] = {
        "dir/plain.wav",
        "dir/a,b.wav",
        "dir/say \"hi\".wav",
        "-minus.wav",
        "+plus.wav",
        "=eq.wav",
        "@at.wav",
        "\ttab.wav",
        "\rcr.wav",
        "'quoted.wav",
        "'-both.wav",
        "dir/two\nlines.wav",
        "dir/cr\rin.wav",
        std::string(5000, 'p') + ".wav",
    };
    FileResult failed;
    failed.status = Status::error;
    failed.reason = "inference failed: line one\nline two, with \"quotes\"";
    FileResult done;
    done.status = Status::preproc;
    {
        CsvFile csv;
        std::string error;
        ASSERT_TRUE(csv.open(t.file("r.csv"), false, error)) << error;
        bool alternate = false;
        // The flag flips before it is tested, so the first row is a failed one and every second
        // row after it. Failed rows count as entries too, or the 14 names would not all load.
        for (const std::string& n : names) csv.write_row(n, (alternate = !alternate) ? failed : done);
    }
    Loaded l = load(t.file("r.csv"));
    EXPECT_EQ(l.set.size(), std::size(names));
    for (const std::string& n : names) EXPECT_TRUE(l.set.contains(n)) << n.substr(0, 40);
    // These are pieces that a wrong split would yield: "dir/a" at the comma, "dir/two" at the line
    // feed, "line two" out of the reason, "filename" from the header.
    for (const char* other : {"dir/a", "b.wav\"", "line two", "quoted.wav", "minus.wav", "filename", "dir/two"})
        EXPECT_FALSE(l.set.contains(other)) << other;
    EXPECT_EQ(l.err, "[resume] Loaded 14 entries from " + t.file("r.csv") + "\n\n");
}

TEST(ResumeSet, ReadsHandMadeFiles) {
    TempDir t;
    struct Case {
        std::string content;
        std::vector<std::string> keys;
    };
    // The first record is taken as a header whatever it says. In the third case the two rows with
    // an empty name give no key and the second a.wav adds none, which leaves four. In the last,
    // the doubled quote after c is an escaped one, so that field is still open at the end of the
    // file.
    const Case cases[] = {
        {"", {}},
        {"filename,score\n", {}},
        {"header\na.wav,x\r\nb.wav\r\n\"c\"\"d.wav\",y\n\"\",z\n,empty\na.wav,again\ne.wav\n",
         {"a.wav", "b.wav", "c\"d.wav", "e.wav"}},
        // An unfinished last record (a row cut short) gives no key and hides none of the keys before it:
        // that file is analysed again.
        {"header\na.wav,x\ne.wav", {"a.wav"}},
        {"header\na.wav,x\n\"unterminated,\nstill.wav", {"a.wav"}},
        {"header\na.wav,x\nb.wav,,ERROR,,,,,,,,\"cut in the notes\nnext line", {"a.wav"}},
        {"header\na.wav,x\nb.wav,,ERROR,,,,,,,,\"closed\"\n\"c\"\"", {"a.wav", "b.wav"}},
    };
    for (const Case& c : cases) {
        std::ofstream(t.file("h.csv"), std::ios::binary) << c.content;
        Loaded l = load(t.file("h.csv"));
        EXPECT_EQ(l.set.size(), c.keys.size()) << c.content;
        for (const std::string& k : c.keys) EXPECT_TRUE(l.set.contains(k)) << k;
    }
}

// Only a regular file is read: a FIFO is not waited on and /dev/zero not read without end.
TEST(ResumeSet, AMissingFileIsReportedAndLeavesTheSetEmpty) {
    TempDir t;
    ASSERT_EQ(mkfifo(t.file("fifo.csv").c_str(), 0644), 0);
    // A missing file, a folder, a FIFO and a device all give the same message, with no system
    // reason and no count of entries.
    for (const std::string& path : {t.file("none.csv"), t.path(), t.file("fifo.csv"), std::string("/dev/zero")}) {
        Loaded l = load(path);
        EXPECT_TRUE(l.set.empty());
        EXPECT_EQ(l.err, "[resume] Cannot open: " + path + "\n");
    }
}

}  // namespace
