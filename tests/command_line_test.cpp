// The command line as a user meets it: argument lists against what the executable prints and returns.
#include <FLAC/format.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup/command_line.h"
#include "setup/version.h"
#include "support/run_program.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using test_support::run_program;
using test_support::TempDir;

// The usage text, the --version rows and the about title are built from this constant, so a new
// version number needs no edit in the tables. It has to stand above usage: objects at namespace
// scope in one file are initialised from top to bottom, and usage copies this string while it is
// being built.
const std::string version = kestrivo_version;

const std::string usage = "Kestrivo " + version +
                          "  (AI-speech detector; CUDA)\n"
                          "Usage: Kestrivo [options] <file | dir | ->... [options]\n"
                          "  file | dir | -   : audio files and directories (walked), analysed in the order\n"
                          "                     given; - reads standard input; -- ends the options\n"
                          "  --model <onnx>   : model path (default: detector.onnx\n"
                          "                     beside exe). A DYNAMIC time axis switches to the native-length\n"
                          "                     engine (sidecar REQUIRED: eps/polarity/windowing, fail-closed).\n"
                          "  --sidecar <json> : wiring sidecar (default: <model>.json beside the model when\n"
                          "                     present; the mirelund fallback applies to STATIC models only)\n"
                          "  --model-set <json>    : several detectors whose scores are fused (a JSON file naming\n"
                          "                          each model, its sidecar and weight); not with --model/--sidecar\n"
                          "  --preproc        : front-end only, no detector (preprocessing report)\n"
                          "  --threshold <f>  : P(fake) >= f => AI  (default 0.50) or the model's own\n"
                          "  --gpu <n>        : CUDA device id (default 0); without --gpu and --cpu:\n"
                          "                     CUDA when the runtime has it and it starts, else the CPU\n"
                          "  --cpu            : run on the CPU EP (deterministic; ignores --gpu)\n"
                          "  --no-vad         : disable the speech-presence gate\n"
                          "  --vad-model <onnx>    : Silero VAD path (default: silero_vad.onnx beside exe)\n"
                          "  --vad-threshold <f>   : per-chunk P(speech) counted as speech (default 0.50)\n"
                          "  --vad-min-speech <s>  : total speech seconds required to score;\n"
                          "                          below it => NO_SPEECH, detector not run (default 0.50)\n"
                          "  --max-seconds <s>: refuse sources longer than s (TOO_LONG), enforced before\n"
                          "                     decode to bound memory; 0 disables (default 3600)\n"
                          "  --details        : full per-file breakdown (default: one-line)\n"
                          "  --quiet, -q      : errors and warnings only (the exit code carries the verdict)\n"
                          "  --recursive, -r  : (batch) recurse into subdirectories\n"
                          "  --dump           : write <file>_16k.wav (the 16 kHz mono model input)\n"
                          "  --csv <file>     : write results to CSV (-: standard output)\n"
                          "  --resume <file>  : skip files already in CSV (implies --csv, append)\n"
                          "  --jsonl <file>   : write results with per-window timelines as JSON Lines\n"
                          "                     (-: standard output)\n"
                          "  --html <file>    : write an HTML report with timelines (and an evaluation)\n"
                          "  --shard <K/N>    : (batch) analyse only shard K of N (0 <= K < N): the files\n"
                          "                     whose FNV-1a-64 of the path below dir, mod N, is K\n"
                          "  --jobs <n>       : (batch) files analysed at once (default: the cores this process\n"
                          "                     may use; each file's detector then runs on one thread)\n"
                          "  --batch <n>      : windows per detector run, for models with a free batch axis (default 1)\n"
                          "  --threads <n>    : detector intra-op threads (default: the cores this process\n"
                          "                     may use, 1 with several jobs)\n"
                          "  --utf8           : set console output codepage to UTF-8\n"
                          "  --about          : version / about\n"
                          "  --version        : version only\n"
                          "  --help, -h       : this help\n"
                          "Exit: 0 = processed/REAL/NO_SPEECH/TOO_SHORT/TOO_LONG, 2 = AI detected,\n"
                          "      1 = error / nothing decodable.\n"
                          "Also: kestrivo serve [options]   the HTTP service (kestrivo serve --help);\n"
                          "      kestrivo-merge -o OUT FILE... joins shards' CSV or JSON Lines files.\n";

// The report of clip.wav (0.5 s of 16 kHz mono) analysed front-end only.
const std::string clip_line =
    "clip.wav                                 : 16000 Hz 1ch 0.50s -> 16k mono 0.50s, 1 win\n";
// The literal is cut in two because a hex escape takes as many hex digits as follow: written in
// one piece, the a and b of "about" would be read as part of the escape. The leading control
// character keeps the marker from equalling a real expected output.
const std::string about_marker =
    "\x01"
    "about";  // stands for the about text in the table

// Eleven columns, in this order. A row has to keep all ten commas even when most fields are empty,
// because a missing one would shift the later columns for whoever reads the file by position.
const std::string csv_header =
    "filename,score,verdict,src_sr,src_channels,src_seconds,out_seconds,windows,speech_s,speech_ratio,notes\n";
// The score is empty because --preproc runs no detector, and the speech columns are empty because
// the rows that use this text also pass --no-vad. The two 0.500 fields are the source length and
// the length after conversion to 16 kHz, equal here because the clip is already at that rate.
const std::string clip_row = "clip.wav,,PREPROC,16000,1,0.500,0.500,1,,,\n";

// A usage error: one line, then nothing is read.
std::string usage_error(const std::string& text) { return "[error] " + text + "; see kestrivo --help\n"; }
std::string needs_value(const std::string& option, const std::string& value_name) {
    return usage_error(option + " needs a value " + value_name);
}
std::string value_is_option(const std::string& option, const std::string& value_name, const std::string& next) {
    return usage_error(option + " needs a value " + value_name + ", but the next argument is the option " + next);
}
const std::string rule(60, '-');
// The summary of a front-end batch whose files all completed.
std::string preproc_summary(int files) {
    const std::string n = std::to_string(files);
    return "\n" + rule + "\n  Batch Summary (preprocessing)\n" + rule + "\n  Scanned     : " + n +
           "\n  OK          : " + n +
           "\n  Undecodable : 0  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 0\n"
           "  Skipped     : 0  (resume)\n" +
           rule + "\n\n";
}
// The summary of the folder sub/: one file, the notes left out (named under --details).
std::string left_out_summary(const std::string& named) {
    return "\n" + rule + "\n  Batch Summary (preprocessing)\n" + rule +
           "\n  Scanned     : 1\n  OK          : 1\n"
           "  Undecodable : 0  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 0\n"
           "  Skipped     : 0  (resume)\n  Left out    : 1  (files the walk did not take" +
           (named.empty() ? "; --details names them)\n" : ")\n" + named) + rule + "\n\n";
}
std::string not_finite(const std::string& option, const std::string& value) {
    return "[error] " + option + " expects a finite number, got '" + value + "'\n";
}
std::string empty_file_name(const std::string& option) {
    return "[error] " + option + " expects a file name, not an empty value\n";
}
std::string not_integer(const std::string& value) { return "[error] --gpu expects an integer, got '" + value + "'\n"; }
std::string bad_shard(const std::string& value) {
    return "[error] --shard expects K/N with 0 <= K < N (got '" + value + "')\n";
}
std::string shard_needs_directory(const std::string& input) {
    return "[error] --shard needs a directory to split; '" + input + "' is not one\n";
}


// GoogleTest builds a new fixture object for each test, so each one starts from its own directory
// holding clip.wav and sub/, and files added by one test, such as the one named -r, are not seen
// by another.
class CommandLine : public testing::Test {
protected:
    // A failed ASSERT here is fatal for the test: GoogleTest then skips the body, so a missing
    // clip shows up as a set-up failure and not as a long list of wrong outputs.
    void SetUp() override {
        // 8000 samples at 16000 Hz make 0.5 s. That length is behind the "0.50s" and "1 win" of
        // the report, the 0.500 of the CSV row, and the refusal under --max-seconds 0.1.
        std::vector<float> samples(8000);
        // Both values are exact in binary floating point. The expected lines depend on the sample
        // count, rate and channels, not on the waveform.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 == 0) ? 0.25f : -0.25f;
        ASSERT_TRUE(test_support::write_sound_file(dir.file("clip.wav"), samples, 16000, 1));
        // The folder has to exist before the two files are placed in it. It ends up with one file
        // the walk takes and one it leaves out, which is what "Found 1 file(s)" and "Left out    :
        // 1" count.
        ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
        // A recording of the user's that happens to be named like a dump, and a file that is no audio.
        ASSERT_TRUE(std::filesystem::copy_file(dir.file("clip.wav"), dir.file("sub/rec_16k.wav")));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the program is started. The walk goes by the .txt extension when it gives its
        // reason for leaving the file out.
        std::ofstream(dir.file("sub/notes.txt")) << "x";
    }
    // Tests run the program with this as its working directory, so the expected texts can use
    // short relative names such as sub/notes.txt instead of a path that changes from run to run.
    TempDir dir;
};

// The rows fill these members by position, so their order must stay as it is: out and err have the
// same type, and swapping them would still compile.
struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    // 1 stands for a refused command line and for a run in which nothing could be decoded. A
    // missing file alone gives 1, but the same file beside a readable one gives 0. The AI
    // verdict's 2 does not occur in this table, since no row gets as far as a detector.
    int exit_code;
};

TEST_F(CommandLine, ArgumentListsGiveExactOutputAndExitCode) {
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args{"clip.wav", "--preproc", "--no-vad"};
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    const Case cases[] = {
        // Help, version and about, wherever they stand and whatever else is wrong.
        {{}, "", usage, 1},
        {{"--help"}, usage, "", 0},
        {{"-h", "clip.wav"}, usage, "", 0},
        {{"clip.wav", "--help"}, usage, "", 0},
        {{"clip.wav", "--threshold", "7", "-h"}, usage, "", 0},
        {{"--version", "--threshold", "7"}, "Kestrivo " + version + "\n", "", 0},
        {{"--bogus", "clip.wav", "--version"}, "Kestrivo " + version + "\n", "", 0},
        {{"--about"}, about_marker, "", 0},
        {{"--utf8", "--about"}, about_marker, "", 0},
        {with({"--help", "-h", "--version", "--threshold=0.9", "--bogus", "extra", ""}), usage, "", 0},
        {with({"--about", "--threshold", "2"}), about_marker, "", 0},
        {with({"--utf8", "--bogus", "--about", "--bogus2"}), about_marker, "", 0},
        {with({"--threshold", "2", "--about"}), about_marker, "", 0},
        // After "--" they are inputs, and so is any name.
        {{"--preproc", "--no-vad", "--", "--help"},
         "--help                                   : UNREADABLE  (cannot open file: No such file or directory)\n",
         "",
         1},

        // Inputs and options in any order; one file alone keeps the single-file report.
        {{"--preproc", "--no-vad", "clip.wav"}, clip_line, "", 0},
        {{"--preproc", "clip.wav", "--no-vad"}, clip_line, "", 0},
        {{"", "--preproc", "--no-vad"},
         std::string(40, ' ') + " : UNREADABLE  (cannot open file: No such file or directory)\n",
         "",
         1},
        {{"missing.wav", "--preproc", "--no-vad"},
         "missing.wav                              : UNREADABLE  (cannot open file: No such file or directory)\n",
         "",
         1},
        {with({}), clip_line, "", 0},
        {with({"-q"}), "", "", 0},
        {with({"--threshold=0.9", "--max-seconds=0"}), clip_line, "", 0},
        // Several inputs: every one is analysed, in the order given, under one summary.
        {{"clip.wav", "--preproc", "clip.wav", "--no-vad", "--", "clip.wav"},
         clip_line + clip_line + clip_line + preproc_summary(3),
         "",
         0},
        {{"--preproc", "--no-vad", "missing.wav", "clip.wav"},
         "missing.wav                              : UNREADABLE  (cannot open file: No such file or directory)\n" +
             clip_line + "\n" + rule +
             "\n  Batch Summary (preprocessing)\n" + rule +
             "\n  Scanned     : 2\n  OK          : 1\n"
             "  Undecodable : 1  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 0\n"
             "  Skipped     : 0  (resume)\n" +
             rule + "\n\n",
         "",
         0},
        // -q keeps errors and warnings only; the exit code carries the outcome.
        {{"clip.wav", "clip.wav", "--preproc", "--no-vad", "-q"}, "", "", 0},
        {{"missing.wav", "clip.wav", "--preproc", "--no-vad", "-q"}, "", "", 0},
        {{"missing.wav", "--preproc", "--no-vad", "-q"}, "", "", 1},
        // A walk leaves nothing out in silence, and takes a recording named like a dump that lacks the mark.
        {{"sub", "--preproc", "--no-vad", "-q", "--details"}, "", "", 0},
        {{"sub", "--preproc", "--no-vad"},
         rule + "\nScanning: sub\n\nFound 1 file(s)\n\nsub/rec_16k.wav" + clip_line.substr(15) + left_out_summary(""),
         "",
         0},

        // Results on standard output: the data alone there, the report on standard error.
        {with({"--csv", "-"}), csv_header + clip_row, clip_line, 0},
        {with({"--csv=-", "-q"}), csv_header + clip_row, "", 0},
        // The summary names every results file written.
        {{"--preproc", "--no-vad", "clip.wav", "clip.wav", "--csv", "-", "--jsonl", "r.jsonl", "--html", "r.html"},
         csv_header + clip_row + clip_row,
         clip_line + clip_line +
             preproc_summary(2).insert(preproc_summary(2).size() - rule.size() - 2,
                                       "  CSV         : - (standard output)\n  JSON Lines  : r.jsonl\n"
                                       "  HTML        : r.html\n"),
         0},
        // Standard input's name "-" is no formula, so its row keeps it bare.
        {{"-", "--preproc", "--no-vad", "--csv", "-"}, csv_header + "-,,UNREADABLE,,,,,,,,empty file\n",
         "-" + std::string(39, ' ') + " : UNREADABLE  (empty file)\n", 1},
        {{"--preproc", "--no-vad", "clip.wav", "clip.wav", "--csv", "-"},
         csv_header + clip_row + clip_row,
         clip_line + clip_line +
             preproc_summary(2).insert(preproc_summary(2).size() - rule.size() - 2,
                                       "  CSV         : - (standard output)\n"),
         0},

        // Usage errors: one line, exit 1, nothing read.
        {{"--preproc", "--no-vad"}, "", usage_error("no input given (files, folders, or - for standard input)"), 1},
        {{"--Help"}, "", usage_error("unknown option --Help"), 1},
        {with({"--threshhold", "0.9"}), "", usage_error("unknown option --threshhold"), 1},
        {with({"--bogus=1"}), "", usage_error("unknown option --bogus"), 1},
        {with({"-x"}), "", usage_error("unknown option -x"), 1},
        {with({"--threshold"}), "", needs_value("--threshold", "<f>"), 1},
        {with({"--gpu"}), "", needs_value("--gpu", "<n>"), 1},
        {with({"--threads"}), "", needs_value("--threads", "<n>"), 1},
        {with({"--model"}), "", needs_value("--model", "<onnx>"), 1},
        {with({"--csv", "--jsonl", "out.jsonl"}), "", value_is_option("--csv", "<file>", "--jsonl"), 1},
        {with({"--sidecar", "--details"}), "", value_is_option("--sidecar", "<json>", "--details"), 1},
        {with({"--model", "--cpu"}), "", value_is_option("--model", "<onnx>", "--cpu"), 1},
        {with({"--html", "-r"}), "", value_is_option("--html", "<file>", "-r"), 1},
        {with({"--csv", "--threshold=0.5"}), "", value_is_option("--csv", "<file>", "--threshold=0.5"), 1},
        {with({"--csv", "--"}), "", value_is_option("--csv", "<file>", "--"), 1},
        {with({"--cpu=1"}), "", usage_error("--cpu takes no value"), 1},
        // The "=" form follows the same rules.
        {with({"--csv=--no-vad"}), "", usage_error("--csv needs a value <file>, but its value is the option --no-vad"),
         1},
        {with({"--model=-q"}), "", usage_error("--model needs a value <onnx>, but its value is the option -q"), 1},
        {with({"--jsonl=--"}), "", usage_error("--jsonl needs a value <file>, but its value is the option --"), 1},
        {with({"--html=--csv=r.csv"}), "",
         usage_error("--html needs a value <file>, but its value is the option --csv=r.csv"), 1},
        {{"-", "-", "--preproc"}, "", usage_error("standard input (-) can be read once only"), 1},
        {with({"--csv", "-", "--jsonl", "-"}), "",
         usage_error("--csv - and --jsonl - would share standard output; give one of them a file"), 1},
        {with({"--html", "-"}), "", usage_error("--html needs a file; - is for --csv and --jsonl"), 1},
        {with({"--resume", "-"}), "", usage_error("--resume needs a file; - is for --csv and --jsonl"), 1},
        {with({"--max-seconds", "0.1"}),
         "clip.wav                                 : TOO_LONG  (src 0.5 s > --max-seconds 0.1 (0 disables))\n", "", 0},
        {with({"--max-seconds", "0"}), clip_line, "", 0},

        // An option that names a file takes no empty value, spaced or after "=" (an unset $OUT).
        {with({"--csv", ""}), "", empty_file_name("--csv"), 1},
        {with({"--csv="}), "", empty_file_name("--csv"), 1},
        {with({"--jsonl="}), "", empty_file_name("--jsonl"), 1},
        {with({"--html="}), "", empty_file_name("--html"), 1},
        {with({"--resume", ""}), "", empty_file_name("--resume"), 1},
        {with({"--resume="}), "", empty_file_name("--resume"), 1},
        {with({"--model", ""}), "", empty_file_name("--model"), 1},
        {with({"--sidecar="}), "", empty_file_name("--sidecar"), 1},
        {with({"--model-set", ""}), "", empty_file_name("--model-set"), 1},
        {with({"--vad-model="}), "", empty_file_name("--vad-model"), 1},

        // Number rule and ranges.
        {with({"--threshold", "1", "--threshold", "0", "--vad-threshold", "1", "--vad-threshold", "0"}), clip_line, "",
         0},
        {with({"--threshold", " +0.5", "--threshold", "0x1p-1", "--threshold", "1e-400", "--vad-min-speech", "0"}),
         clip_line, "", 0},
        {with({"--threshold", "1.0001"}), "", "[error] --threshold must be in [0.0, 1.0]\n", 1},
        {with({"--threshold=1.0001"}), "", "[error] --threshold must be in [0.0, 1.0]\n", 1},
        {with({"--threshold", "-0.0001"}), "", "[error] --threshold must be in [0.0, 1.0]\n", 1},
        {with({"--threshold", "nan"}), "", not_finite("--threshold", "nan"), 1},
        {with({"--threshold", "inf"}), "", not_finite("--threshold", "inf"), 1},
        {with({"--threshold", "1e999"}), "", not_finite("--threshold", "1e999"), 1},
        {with({"--threshold", "0.5 "}), "", not_finite("--threshold", "0.5 "), 1},
        {with({"--threshold", "0.5x"}), "", not_finite("--threshold", "0.5x"), 1},
        {with({"--threshold", "abc"}), "", not_finite("--threshold", "abc"), 1},
        {with({"--threshold", ""}), "", "[error] --threshold expects a number\n", 1},
        {with({"--threshold="}), "", "[error] --threshold expects a number\n", 1},
        {with({"--vad-threshold", "1.5"}), "", "[error] --vad-threshold must be in [0.0, 1.0]\n", 1},
        {with({"--vad-threshold", ""}), "", "[error] --vad-threshold expects a number\n", 1},
        {with({"--vad-min-speech", "-0.01"}), "", "[error] --vad-min-speech must be >= 0 seconds\n", 1},
        {with({"--vad-min-speech", "-inf"}), "", not_finite("--vad-min-speech", "-inf"), 1},
        {with({"--max-seconds", "-1"}), "", "[error] --max-seconds must be >= 0 (0 disables the cap)\n", 1},
        {with({"--max-seconds", "1e400"}), "", not_finite("--max-seconds", "1e400"), 1},

        // Integer rule.
        {with({"--gpu", "+3", "--gpu", " 7", "--gpu", "2147483647", "--gpu", "0"}), clip_line, "", 0},
        {with({"--gpu", "3.0"}), "", not_integer("3.0"), 1},
        {with({"--gpu", "0x1"}), "", not_integer("0x1"), 1},
        {with({"--gpu", "2147483648"}), "", not_integer("2147483648"), 1},
        {with({"--gpu", "-2147483649"}), "", not_integer("-2147483649"), 1},
        {with({"--gpu", "1 "}), "", not_integer("1 "), 1},
        {with({"--gpu", " "}), "", not_integer(" "), 1},
        {with({"--gpu", "-1"}), "", "[error] --gpu must be >= 0\n", 1},
        {with({"--gpu", ""}), "", "[error] --gpu expects an integer\n", 1},
        {with({"--threads", "1", "--threads", "+64"}), clip_line, "", 0},
        {with({"--threads", "0"}), "", "[error] --threads must be >= 1\n", 1},
        {with({"--threads", "-2"}), "", "[error] --threads must be >= 1\n", 1},
        {with({"--threads", "two"}), "", "[error] --threads expects an integer, got 'two'\n", 1},

        // Shards: K/N with 0 <= K < N in plain digits, and only for directories.
        {with({"--shard", "0/1"}), "", shard_needs_directory("clip.wav"), 1},
        {{"missing", "--shard", "1/2"}, "", shard_needs_directory("missing"), 1},
        {{"sub", "clip.wav", "--shard=1/2"}, "", shard_needs_directory("clip.wav"), 1},
        {with({"--shard", "2/2"}), "", bad_shard("2/2"), 1},
        {with({"--shard", "0/0"}), "", bad_shard("0/0"), 1},
        {with({"--shard", "-1/2"}), "", bad_shard("-1/2"), 1},
        {with({"--shard", "+1/2"}), "", bad_shard("+1/2"), 1},
        {with({"--shard", "1 /2"}), "", bad_shard("1 /2"), 1},
        {with({"--shard", "1/2/3"}), "", bad_shard("1/2/3"), 1},
        {with({"--shard", "1"}), "", bad_shard("1"), 1},
        {with({"--shard", "/2"}), "", bad_shard("/2"), 1},
        {with({"--shard", "1/"}), "", bad_shard("1/"), 1},
        {with({"--shard", "0x1/4"}), "", bad_shard("0x1/4"), 1},
        {with({"--shard", "1/9999999999"}), "", bad_shard("1/9999999999"), 1},
        {with({"--shard", ""}), "", bad_shard(""), 1},

        // The first invalid value stops parsing.
        {with({"--threshold", "2", "--gpu", "x"}), "", "[error] --threshold must be in [0.0, 1.0]\n", 1},
        {with({"--threshold", "0.3", "--threshold", "2"}), "", "[error] --threshold must be in [0.0, 1.0]\n", 1},
    };
    const std::string about = run_program({"--about"}).out;
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        ProgramRun r = test_support::run_program_in(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out == about_marker ? about : c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

// With the default detector and speech gate: start-up lines name the files beside the program by name;
// -q keeps errors and warnings only, and the exit code carries the verdict.
TEST_F(CommandLine, QuietKeepsErrorsAndWarningsOnly) {
    const std::string refusal =
        "[model] Cannot classify without a model. Fix the model/runtime, pass --model <file.onnx>, or use "
        "--preproc for front-end only.\n";
    const std::string model_line =
        "[model] detector.onnx  (CPU, adapter 0, window 64600, 2 labels; sidecar detector.json";
    const struct {
        std::vector<std::string> args;
        std::string err_start;  // standard error starts with it ("" for none at all)
        bool report;            // the file's line is printed
        int exit_code;
    } cases[] = {
        {{"clip.wav", "--cpu"}, model_line, true, 0},
        {{"clip.wav"}, model_line, true, 0},
        {{"clip.wav", "--cpu", "-q"}, "", false, 0},
        {{"clip.wav", "clip.wav", "--cpu", "-q"}, "", false, 0},
        {{"clip.wav", "--cpu", "-q", "--vad-model", "none.onnx"},
         "[vad] speech gate DISABLED: none.onnx not found.\n",
         false,
         0},
        {{"clip.wav", "--cpu", "-q", "--model", "none.onnx"}, "[model] ", false, 1},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const ProgramRun r = test_support::run_program_in(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        if (c.err_start.empty()) {
            EXPECT_EQ(r.err, "");
        }
        if (c.exit_code == 1) {
            EXPECT_TRUE(r.err.ends_with(refusal)) << r.err;
        }
        if (!c.report) {
            EXPECT_EQ(r.err.find("[vad] silero_vad.onnx"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out.find("clip.wav "), c.report ? 0u : std::string::npos) << r.out;
        if (c.report) {
            EXPECT_NE(r.err.find("\n[vad] silero_vad.onnx  (Silero, CPU EP"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("CUDA"), std::string::npos) << "no notice from a runtime without CUDA: " << r.err;
        }
    }
}

TEST_F(CommandLine, AFileNamedLikeAFlagIsAnInputAfterTheEndOfOptions) {
    // The name is the short form of --recursive. Read as a flag it would leave the run without an
    // input and end in a usage error, so the report line below can appear only if it was taken as
    // a file.
    ASSERT_TRUE(std::filesystem::copy_file(dir.file("clip.wav"), dir.file("-r")));
    ProgramRun r = test_support::run_program_in(dir.path(), {"--preproc", "--no-vad", "--", "-r"});
    EXPECT_EQ(r.out, "-r                                       : 16000 Hz 1ch 0.50s -> 16k mono 0.50s, 1 win\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// A usage error stops the run before any file is read or written: no banner, no results file.
TEST_F(CommandLine, AUsageErrorReadsAndWritesNothing) {
    // Three ways to fail: a value missing at the end, an option where a value belongs, and an
    // unknown option after a complete and valid --csv r.csv. The last shows that the results file
    // is not opened while later arguments are still unchecked.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"sub", "--preproc", "--no-vad", "--threshold"},
                                               {"sub", "--csv", "--jsonl", "out.jsonl", "--preproc"},
                                               {"sub", "--preproc", "--csv", "r.csv", "--bogus"}}) {
        ProgramRun r = test_support::run_program_in(dir.path(), args);
        // The input is a folder, so a run that had started would have printed its "Scanning:"
        // banner here.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        // "--jsonl" is in the list as a file name: it would exist if --csv had taken the option
        // after it for its value.
        for (const char* name : {"--jsonl", "out.jsonl", "r.csv"})
            EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}

TEST_F(CommandLine, AboutTextHasItsShapeAndSaysWhatTheProgramHas) {
    ProgramRun r = run_program({"--about"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(r.out.ends_with("\n" + std::string(85, '-') + "\n")) << "the text ends with its long rule";
    // Sections between rules: title, description, contact, licence, disclaimer, the pipeline.
    std::vector<std::vector<std::string>> sections(1);
    const std::string rule43(43, '-');
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.out.substr(start, end - start);
        if (line == rule43)
            sections.emplace_back();
        else if (line != std::string(85, '-'))
            sections.back().push_back(line);
    }
    ASSERT_EQ(sections.size(), 7u);
    EXPECT_TRUE(sections[0].empty()) << "a rule first";
    ASSERT_EQ(sections[1].size(), 1u);
    EXPECT_EQ(sections[1][0], "Kestrivo " + version + " - AI-generated speech detector");
    EXPECT_EQ(sections[2].size(), 2u);
    EXPECT_EQ(sections[3].size(), 1u);
    for (const std::vector<std::string>& section : sections)
        for (const std::string& line : section) EXPECT_LE(line.size(), 80u) << line;
    const std::string& last = sections[5].back();
    EXPECT_EQ(last, "Bring your own model with --model, or replace those two files.");

    const std::vector<std::string>& pipeline = sections[6];
    const std::vector<std::string> fixed = {
        "AI-generated-speech detector (CUDA / ONNX Runtime), speech-first.",
        "Pipeline: decode -> 16 kHz mono (windowed-sinc) -> Silero VAD speech gate",
        "  (NO_SPEECH below --vad-min-speech) -> engine:",
        "    static [1,N] models : 4 s / 2 s windows (short clips loop-padded)",
        "    dynamic models      : native-length non-overlapping segments,",
        "      sidecar-pinned eps/polarity/windowing; TOO_SHORT below the conv",
        "      floor; NEVER tiled (e.g. AntiDeepfake-300M by NII, CC BY-NC-SA 4.0)",
        "  -> per-window/segment norm -> softmax P(fake) -> MAX -> REAL / AI.",
        "Runtime: place libonnxruntime.so.1 beside",
        "the exe; CUDA libraries come from the system. silero_vad.onnx beside the exe",
    };
    ASSERT_GT(pipeline.size(), fixed.size() + 4);
    for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(pipeline[i], fixed[i]);
    std::string rest;
    for (size_t i = fixed.size(); i < pipeline.size(); ++i) rest += pipeline[i] + " ";
    for (const char* word : {"speech gate", "MIT", "CPU"}) EXPECT_NE(rest.find(word), std::string::npos) << word;
    // The decoders name the libraries in use with the versions they report, and the FFmpeg plugin beside
    // the program, whose formats the input statement then lists.
    std::string sndfile = sf_version_string();
    sndfile.erase(0, sndfile.find('-') + 1);
    std::string vorbis = vorbis_version_string();  // "Xiph.Org libVorbis 1.3.7"
    vorbis.erase(0, vorbis.rfind(' ') + 1);
    for (const std::string& word :
         {std::string("libsndfile ") + sndfile + " (WAV)", std::string("libFLAC ") + FLAC__VERSION_STRING + " (FLAC)",
          std::string("mpg123"), std::string("libvorbisfile ") + vorbis + " (OGG)",
          std::string("FFmpeg (the libkestrivo-ffmpeg.so plugin"), std::string("through FFmpeg Opus, M4A/AAC"),
          std::string("ONNX Runtime: linked at runtime (version negotiated; see the load banner).")})
        EXPECT_NE(rest.find(word), std::string::npos) << word;
    // A program without the card or the plugin beside it says so, and lists no format it cannot read.
    const std::string alone = dir.file("alone");
    ASSERT_TRUE(std::filesystem::create_directory(alone));
    ASSERT_TRUE(std::filesystem::copy_file(KESTRIVO_EXE, alone + "/kestrivo"));
    const ProgramRun bare = run_program({"--about"}, {}, alone + "/kestrivo");
    EXPECT_EQ(bare.exit_code, 0);
    std::string bare_text = bare.out;
    std::replace(bare_text.begin(), bare_text.end(), '\n', ' ');
    EXPECT_NE(bare_text.find("has no card (detector.card.json)"), std::string::npos) << bare.out;
    EXPECT_NE(bare_text.find("no FFmpeg: libkestrivo-ffmpeg.so beside the program cannot be loaded"), std::string::npos)
        << bare.out;
    EXPECT_EQ(bare.out.find("Opus"), std::string::npos) << bare.out;
    // Every option of the table is named.
    for (const char* option : {"--model", "--model-set", "--preproc", "--vad-min-speech", "--resume", "--help"})
        EXPECT_NE(rest.find(std::string(" ") + option + " "), std::string::npos) << option;
}

// Field values that only the parsed record shows.
TEST(ParseCommandLine, ValueOptionsAndResumeFillTheRecord) {
    // Calls the parser in this process, starting from default options each time, so nothing
    // carries over between calls and names such as in.wav need not exist. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value; if the parser refuses, the
    // defaults are returned and the later checks report the difference.
    auto parse = [](std::vector<std::string> args) {
        ParseOutcome outcome = parse_command_line(args, RunOptions{});
        EXPECT_TRUE(outcome.options.has_value());
        return outcome.options.value_or(RunOptions{});
    };
    // The threshold is given twice with different values to show that the last one counts.
    RunOptions o = parse({"in.wav", "--model", "m.onnx", "--gpu", "+3", "--threshold", "0.25", "--threshold", "0.75",
                          "--max-seconds", "0", "--vad-min-speech", "2.5", "--vad-threshold", "0.1"});
    EXPECT_EQ(o.inputs, std::vector<std::string>{"in.wav"});
    EXPECT_EQ(o.model_path, "m.onnx");
    EXPECT_FALSE(o.cpu_only);
    // Index 0 is also the default, so the number alone cannot tell whether the user asked for a
    // device. The flag can, and the help text makes the choice between CUDA and CPU depend on it.
    EXPECT_TRUE(o.gpu_given);
    EXPECT_EQ(o.gpu_index, 3);
    EXPECT_EQ(o.threshold, 0.75f);
    EXPECT_EQ(o.max_seconds, 0.0);
    EXPECT_EQ(o.vad_min_speech, 2.5);
    // 0.1 has no exact binary form, so the literal needs its f: the double 0.1 is a different
    // number from the float nearest to it. 0.75 and 2.5 are exact in both types.
    EXPECT_EQ(o.vad_threshold, 0.1f);
    EXPECT_FALSE(o.preproc || o.no_vad || o.details || o.recursive || o.dump);
    // Zero means that no shard was asked for. It cannot be confused with a user's value, because
    // 0/0 is refused; in the same way --threads 0 is refused, so zero threads below means that
    // none were given.
    EXPECT_EQ(o.shard.count, 0);
    EXPECT_EQ(o.intra_op_threads, 0);

    // The input is an existing directory because --shard demands one. The second shard replaces
    // both numbers of the first, and 12/13 is the highest index allowed for 13 shards, with two
    // digits on each side.
    o = parse({"/tmp", "--shard", "0/3", "--shard", "12/13", "--threads", "4"});
    EXPECT_EQ(o.shard.index, 12);
    EXPECT_EQ(o.shard.count, 13);
    EXPECT_EQ(o.intra_op_threads, 4);

    o = parse({"in.wav", "--preproc", "--no-vad", "--details", "-r", "--dump", "--cpu", "--sidecar", "s.json",
               "--vad-model", "v.onnx", "--jsonl", "r.jsonl", "--html", "r.html"});
    EXPECT_TRUE(o.preproc && o.no_vad && o.details && o.recursive && o.dump && o.cpu_only);
    EXPECT_EQ(o.sidecar_path, "s.json");
    EXPECT_EQ(o.vad_model_path, "v.onnx");
    EXPECT_EQ(o.jsonl_path, "r.jsonl");
    EXPECT_EQ(o.html_path, "r.html");

    // A flag is found by its name as well as its alias; --utf8 changes nothing.
    o = parse({"in.wav", "--recursive", "--utf8"});
    EXPECT_TRUE(o.recursive);
    EXPECT_FALSE(o.preproc || o.no_vad || o.details || o.dump || o.cpu_only || o.gpu_given || o.quiet);

    // Inputs in the order given, wherever they stand; "=" joins a value; "--" ends the options; "-" is an
    // input, and the value standard output for --csv and --jsonl, which sends the report to standard error.
    o = parse({"--cpu", "a.wav", "--threshold=0.3", "-", "d", "--jsonl=-", "-q", "--", "--csv", "-x"});
    // The second argument is in parentheses because the preprocessor does not treat braces as
    // grouping and would split the list at its commas. The last two names look like options but
    // follow --, which is also why csv_path stays empty below.
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.wav", "-", "d", "--csv", "-x"}));
    EXPECT_TRUE(o.cpu_only && o.quiet && o.report_on_stderr);
    EXPECT_EQ(o.threshold, 0.3f);
    // Recorded apart from the value, so that an explicit threshold can be told from the default
    // even when the two are equal.
    EXPECT_TRUE(o.threshold_given);
    EXPECT_EQ(o.jsonl_path, "-");
    EXPECT_TRUE(o.csv_path.empty());
    // A joined value is split at the first = only and may begin with dashes. A separate value may
    // too when it is no option: --r.html is accepted as a file name, whereas the known option -r
    // in the same place is refused in the table above.
    o = parse({"a.wav", "--csv", "-", "--model=--odd=name.onnx", "--html", "--r.html"});
    EXPECT_TRUE(o.report_on_stderr);
    EXPECT_EQ(o.model_path, "--odd=name.onnx");
    EXPECT_EQ(o.html_path, "--r.html");
    EXPECT_FALSE(parse({"a.wav", "--csv", "r.csv"}).report_on_stderr);

    // The rule behind these rows: --resume also supplies the CSV path when there is none, an
    // explicit --csv wins whichever comes first, and a second --resume changes resume_path alone.
    // In the last row a.csv fills both paths, then b.csv replaces only the file to resume from.
    const struct {
        std::vector<std::string> args;
        std::string csv, resume;
    } resume_cases[] = {
        {{"d", "--csv", "a.csv", "--resume", "b.csv"}, "a.csv", "b.csv"},
        {{"d", "--resume", "b.csv", "--csv", "a.csv"}, "a.csv", "b.csv"},
        {{"d", "--resume", "b.csv"}, "b.csv", "b.csv"},
        {{"d", "--resume", "a.csv", "--resume", "b.csv"}, "a.csv", "b.csv"},
    };
    for (const auto& c : resume_cases) {
        o = parse(c.args);
        EXPECT_EQ(o.csv_path, c.csv);
        EXPECT_EQ(o.resume_path, c.resume);
    }
}

}  // namespace
