// The speech gate as users meet it: the start-up decision and its "[vad]" lines, and what real audio
// becomes with the test detector behind the gate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/wav_writer.h"

using test_support::run_program;
using test_support::TempDir;

namespace {

const std::string kBuild = KESTRIVO_BUILD_DIR;
const std::string kSilero = kBuild + "/silero_vad.onnx";
const std::string kLegacy = kBuild + "/test-assets/silero_vad_legacy.onnx";
const std::string kSpeech = std::string(KESTRIVO_FIXTURES) + "/speech_16k.wav";

// Maps a bare fixture name to its model file, so tests can pick a deliberately odd detector:
// "state_count" becomes models/vad/state_count.onnx under the fixtures directory.
std::string vad_model(const std::string& name) {
    return std::string(KESTRIVO_FIXTURES) + "/models/vad/" + name + ".onnx";
}

// The test detector on the CPU, followed by the given arguments.
std::vector<std::string> detect(const std::string& file, std::vector<std::string> more = {}) {
    // The order matters to callers: the file is args[0] and "--model" is args[1]. The start-up
    // test tells its --preproc cases from these by looking at args[1].
    std::vector<std::string> args = {file, "--model", std::string(KESTRIVO_FIXTURES) + "/models/static64000.onnx",
                                     "--cpu"};
    // Extra arguments go last, so args.back() is the final one of `more`; the start-up test relies
    // on that to recognise the broken model.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every line of the warning carries the "[vad] " prefix, so vad_lines keeps the whole text and it
// can be compared for equality. The path must be spelled exactly as the program looked it up.
std::string missing_warning(const std::string& path) {
    return "[vad] speech gate DISABLED: " + path +
           " not found.\n"
           "[vad] Non-speech audio (beeps, chimes, music, rain) can score as AI\n"
           "[vad] without it. Fetch the MIT-licensed model from\n"
           "[vad] https://github.com/snakers4/silero-vad\n"
           "[vad] and place it beside the exe, or silence this with --no-vad.\n";
}

// Held without the "[vad] " prefix and the line end, which the expectations add around it.
const std::string kLegacyError =
    "VAD model does not match the Silero v5/v6 contract (need inputs input/state/sr, found: input, sr, h, c). An "
    "old v4 silero_vad.onnx (separate h/c states) is not supported - fetch the current model from "
    "https://github.com/snakers4/silero-vad.";

// The "[vad]" lines of standard error.
std::string vad_lines(const std::string& err) {
    std::string out;
    // There is no step in the loop header: `at` jumps to the start of the next line at the bottom
    // of the body. Empty input gives an empty result.
    for (size_t at = 0; at < err.size();) {
        size_t end = err.find('\n', at);
        // The end includes the newline, so kept lines join up unchanged. npos has to be handled
        // before adding 1: it would wrap to 0 and send the loop back to the start for ever when
        // the last line has no newline.
        end = end == std::string::npos ? err.size() : end + 1;
        // compare clips the 6 characters to what is left of the text, so a shorter tail simply
        // differs.
        if (err.compare(at, 6, "[vad] ") == 0) out += err.substr(at, end - at);
        at = end;
    }
    return out;
}

// Rebuilds the name column of a report line: "a.wav" gets 35 spaces after it, while a name of 40
// characters or more gets none. The buffer holds 63 characters and the terminator.
std::string padded(const std::string& name) {
    char text[64];
    std::snprintf(text, sizeof text, "%-40s", name.c_str());
    return text;
}

// -R makes sox repeat the same pseudo-random noise on each run, and -n stands for no input file.
// ASSERT_EQ needs a void function and leaves only this helper, so the calling test goes on after a
// failure.
void sox(const std::string& args) { ASSERT_EQ(std::system(("sox -R -n " + args + " 2>/dev/null").c_str()), 0) << args; }

}  // namespace

TEST(SpeechGateCli, DecidesTheGateAtStartUp) {
    TempDir dir;
    const std::string broken = dir.file("broken.onnx");
    {
        std::FILE* f = std::fopen(broken.c_str(), "w");
        std::fputs("not a model", f);
        std::fclose(f);
    }
    const std::string missing = dir.file("nowhere/silero_vad.onnx");
    const struct {
        std::vector<std::string> args;
        std::string vad;  // every "[vad]" line
        int exit_code;
        bool gated;  // the report carries the speech figures
    } cases[] = {
        {detect(kSpeech, {"--no-vad", "--vad-model", missing}), "", 0, false},
        {detect(kSpeech, {"--no-vad", "--vad-model", broken}), "", 0, false},
        {detect(kSpeech, {"--vad-model", missing}), missing_warning(missing), 0, false},
        {detect(kSpeech, {"--vad-model", dir.path()}), missing_warning(dir.path()), 0, false},
        {detect(kSpeech, {"--vad-model", kSilero, "--vad-threshold", "0.25", "--vad-min-speech", "0.75"}),
         "[vad] silero_vad.onnx  (Silero, CPU EP, 32 ms chunks, thr 0.25, min speech 0.75 s)\n", 0, true},
        {detect(kSpeech, {"--vad-model", kLegacy}),
         "[vad] " + kLegacyError + "\n[vad] Refusing to run UNGATED while a VAD model is present.\n[vad] Fix/replace " +
             kLegacy + " or pass --no-vad explicitly.\n",
         1, false},
        {{kSpeech, "--preproc", "--vad-model", kLegacy},
         "[vad] " + kLegacyError + "\n[vad] Gate disabled for --preproc.\n",
         0,
         false},
        {{kSpeech, "--preproc", "--vad-model", broken}, "", 0, false},  // the notice, checked below
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(c.args);
        const std::string label = c.args[2] + " " + c.args.back();
        EXPECT_EQ(run.exit_code, c.exit_code) << label << "\n" << run.err;
        if (c.args.back() == broken && c.args[1] == "--preproc") {
            EXPECT_EQ(vad_lines(run.err).rfind("[vad] VAD CreateSession: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("\n[vad] Gate disabled for --preproc.\n"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(vad_lines(run.err), c.vad) << label;
        }
        if (c.exit_code == 1) {
            EXPECT_EQ(run.out, "") << label;  // refused before any file is touched
            continue;
        }
        EXPECT_EQ(run.out.find("[speech ") != std::string::npos, c.gated) << label << "\n" << run.out;
    }
}

TEST(SpeechGateCli, ARefusedGateLeavesTheCsvFileWithItsHeaderOnly) {
    TempDir dir;
    const std::string csv = dir.file("results.csv");
    const ProgramRun run = run_program(detect(kSpeech, {"--vad-model", kLegacy, "--csv", csv}));
    EXPECT_EQ(run.exit_code, 1);
    // Comparing the whole file shows both that the header was written despite the refusal and that
    // no row followed it.
    EXPECT_EQ(
        test_support::slurp(csv),
        "filename,score,verdict,src_sr,src_channels,src_seconds,out_seconds,windows,speech_s,speech_ratio,notes\n");
}

TEST(SpeechGateCli, LooksBesideTheExecutableAndSurvivesAMissingRuntimeUnderPreproc) {
    TempDir dir;
    const std::string exe = dir.file("kestrivo");
    std::filesystem::copy_file(KESTRIVO_EXE, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);

    ProgramRun run = run_program({kSpeech, "--preproc"}, {}, exe);
    // The file beside the executable is named by its name, as --help names it.
    EXPECT_EQ(vad_lines(run.err), missing_warning("silero_vad.onnx"));
    EXPECT_EQ(run.exit_code, 0);

    if (std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libonnxruntime.so.1") ||
        std::filesystem::exists("/lib/x86_64-linux-gnu/libonnxruntime.so.1") ||
        std::filesystem::exists("/usr/lib/libonnxruntime.so.1") || std::filesystem::exists("/lib/libonnxruntime.so.1"))
        GTEST_SKIP() << "the system carries its own runtime library";
    std::filesystem::copy_file(kSilero, dir.file("silero_vad.onnx"));
    run = run_program({kSpeech, "--preproc"}, {}, exe);
    EXPECT_EQ(vad_lines(run.err),
              "[vad] cannot load libonnxruntime.so.1 from the application directory (place libonnxruntime.so.1 beside "
              "the exe; CUDA runs also need libonnxruntime_providers_shared.so and libonnxruntime_providers_cuda.so "
              "there)\n[vad] Gate disabled for --preproc.\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find("[speech "), std::string::npos);
}

TEST(SpeechGateCli, ReportsTheSpeechFiguresAndGateFailures) {
    // No --vad-model is given, so the program has to find the model by itself. 33 speech chunks of
    // 0.032 s make 1.056 s, shown as 1.06, and 33 of 42 chunks is 0.786, shown as 79%.
    ProgramRun run = run_program({kSpeech, "--preproc"});
    EXPECT_EQ(run.out, padded(kSpeech) + " : 16000 Hz 1ch 1.37s -> 16k mono 1.37s, 1 win  [speech 1.06s 79%]\n");
    run = run_program({kSpeech, "--preproc", "--details"});
    EXPECT_NE(run.out.find("  vad       : speech 1.06 s / 1.37 s (79%), 33/42 chunks >= 0.50\n"
                           "  vad p0-5  : 0.7943 0.9673 0.9987 0.9989 0.9950 0.9802\n"),
              std::string::npos)
        << run.out;

    // These models pass the checks at start-up and fail only when run, so the error belongs to the
    // file's report line and not to the "[vad]" lines. The first reason stops where the runtime's
    // own text begins.
    const struct {
        const char* model;
        std::string reason;
    } failures[] = {
        {"fails_at_run", "VAD failed: VAD Run: "},
        {"empty_output", "VAD failed: VAD 'output' holds 0 value(s), fewer than 1)\n"},
        {"short_state", "VAD failed: VAD 'stateN' holds 128 value(s), fewer than 256)\n"},
    };
    for (const auto& f : failures) {
        run = run_program(detect(kSpeech, {"--vad-model", vad_model(f.model)}));
        EXPECT_EQ(run.exit_code, 1) << f.model;
        EXPECT_EQ(run.out.rfind(padded(kSpeech) + " : ERROR  (" + f.reason, 0), 0u) << run.out;
    }
}

TEST(SpeechGateCli, HumanVoicesPassAndNonSpeechEndsAsNoSpeech) {
    TempDir dir;
    ASSERT_EQ(std::system(("espeak-ng -w " + dir.file("espeak.wav") + " 'Please hold the line.' 2>/dev/null").c_str()),
              0);
    std::vector<std::string> voices = {dir.file("espeak.wav")};
    for (const char* name : {"Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left", "Rear_Right",
                             "Side_Left", "Side_Right"})
        voices.push_back(std::string("/usr/share/sounds/alsa/") + name + ".wav");  // 48 kHz recordings
    for (const std::string& voice : voices) {
        const ProgramRun run = run_program(detect(voice));
        // Only the presence of a score is required, not its value: the point is that the gate let
        // the voice through.
        EXPECT_NE(run.out.find("P(fake)="), std::string::npos) << voice << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("  [speech "), std::string::npos) << voice;
    }

    // Two seconds at 16 kHz are 62 chunks; three seconds at 44.1 kHz become 93 chunks at 16 kHz.
    sox("-r 16000 -b 16 " + dir.file("silence.wav") + " trim 0 2");
    sox("-r 16000 -b 16 " + dir.file("noise.wav") + " synth 2 whitenoise vol 0.5");
    sox("-r 16000 -b 16 " + dir.file("tone.wav") + " synth 2 sine 440 vol 0.5");
    // Each tone lasts 0.5 s and is followed by 0.25 s of silence; repeat 3 adds three copies to
    // the first, so 4 * 0.75 = 3 s. At 16 kHz that is 48000 samples, and 48000 / 512 leaves 93
    // whole chunks.
    sox("-r 44100 -b 16 " + dir.file("chime.wav") +
        " synth 0.5 sine 1318.5 sine 1975.5 remix - fade q 0.002 0.5 0.48 pad 0 0.25 repeat 3 vol 0.7");
    const struct {
        std::string file;
        const char* chunks;
    } silent[] = {
        {dir.file("silence.wav"), "62"},
        {dir.file("noise.wav"), "62"},
        {dir.file("tone.wav"), "62"},
        {dir.file("chime.wav"), "93"},
    };
    for (const auto& s : silent) {
        const ProgramRun run = run_program(detect(s.file));
        // The whole output is compared, so a score printed as well would fail. NO_SPEECH is a
        // result and not an error, hence exit code 0.
        EXPECT_EQ(run.out, padded(s.file) + " : NO_SPEECH  (speech 0.00s < 0.50s min (0/" + s.chunks + " chunks))\n")
            << run.err;
        EXPECT_EQ(run.exit_code, 0);
    }
    // The same silent file with 0 s of speech: 0 is not below 0, so it is scored.
    const ProgramRun scored = run_program(detect(silent[0].file, {"--vad-min-speech", "0"}));
    EXPECT_NE(scored.out.find("P(fake)="), std::string::npos) << "a minimum of 0 refuses nothing";
    const ProgramRun noise = run_program(detect("/usr/share/sounds/alsa/Noise.wav"));
    EXPECT_NE(noise.out.find(" : NO_SPEECH  (speech 0.00s < 0.50s min (0/"), std::string::npos) << noise.out;
}

TEST(SpeechGateCli, SpeechExactlyAtTheMinimumIsScored) {
    // The counting model gives chunk c the probability c: at threshold 1, 17 chunks hold 16 speech chunks,
    // 0.512 s, a product that the option's text "0.512" meets exactly.
    TempDir dir;
    // The sample values do not matter, because the model's probability depends only on how many
    // chunks came before. Only the length of exactly 17 chunks counts.
    const std::string file = dir.file("17chunks.wav");
    ASSERT_TRUE(test_support::write_sound_file(file, std::vector<float>(17 * 512, 0.1f), 16000, 1));
    const std::vector<std::string> gate = {"--vad-model", vad_model("state_count"), "--vad-threshold", "1"};
    std::vector<std::string> at = gate, above = gate;
    at.insert(at.end(), {"--vad-min-speech", "0.512"});
    above.insert(above.end(), {"--vad-min-speech", "0.513"});
    ProgramRun run = run_program(detect(file, at));
    EXPECT_NE(run.out.find("P(fake)="), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("[speech 0.51s 94%]"), std::string::npos) << run.out;
    run = run_program(detect(file, above));
    // At two decimals both figures would read 0.51, so the message is expected with three here.
    EXPECT_EQ(run.out, padded(file) + " : NO_SPEECH  (speech 0.512s < 0.513s min (16/17 chunks))\n");
}

TEST(SpeechGateCli, BatchCountsNoSpeechAndTheCsvCarriesTheSpeechFigures) {
    TempDir dir;
    std::filesystem::copy_file(kSpeech, dir.file("a_speech.wav"));
    sox("-r 16000 -b 16 " + dir.file("b_tone.wav") + " synth 2 sine 440 vol 0.5");
    const std::string csv = dir.file("results.csv");

    ProgramRun run = run_program(detect(dir.path(), {"--csv", csv}));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n  NO_SPEECH   : 1  (speech gate; below --vad-min-speech 0.50 s)\n"), std::string::npos)
        << run.out;
    const std::string rows = test_support::slurp(csv);
    // The search starts after the score, which is left unpinned. The figures are the ones behind
    // the report line: 1.056 s of speech and a ratio of 0.786.
    EXPECT_NE(rows.find(",REAL,16000,1,1.375,1.375,1,1.056,0.786,\n"), std::string::npos) << rows;
    // The two commas in a row are an empty score: a file refused by the gate has none, and the
    // reason goes into the notes column.
    EXPECT_NE(rows.find(",,NO_SPEECH,16000,1,2.000,2.000,1,0.000,0.000,speech 0.00s < 0.50s min (0/62 chunks)\n"),
              std::string::npos)
        << rows;

    // Without the gate the tone reaches the detector, and the summary has no NO_SPEECH line.
    run = run_program(detect(dir.path(), {"--no-vad", "--csv", csv}));
    EXPECT_EQ(run.out.find("NO_SPEECH"), std::string::npos) << run.out;
    // The second run writes to the same CSV path, so this also requires that the rows of the first
    // run are gone.
    EXPECT_EQ(test_support::slurp(csv).find("NO_SPEECH"), std::string::npos);
}
