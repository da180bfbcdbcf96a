// What the program says about itself (--about, --help, the bash completion, the package's description,
// the manual page) against the README's facts and the files beside the program, and the README's
// figures of the main job against a run of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::run_program;
using test_support::slurp;

const std::string source = KESTRIVO_SOURCE_DIR;
const std::string build = KESTRIVO_BUILD_DIR;

// Line ends and runs of spaces as one space, so that sentences wrapped differently compare.
std::string one_line(const std::string& text) {
    std::string flat;
    for (const char c : text) {
        const char d = c == '\n' ? ' ' : c;
        if (d != ' ' || (!flat.empty() && flat.back() != ' ')) flat += d;
    }
    return flat;
}

// The sentences of `text` that name the default detector.
std::vector<std::string> default_detector_sentences(const std::string& text) {
    std::vector<std::string> found;
    const std::string flat = one_line(text);
    for (size_t start = 0; start < flat.size();) {
        size_t end = flat.find(". ", start);
        if (end == std::string::npos) end = flat.size();
        const std::string sentence = flat.substr(start, end - start);
        if (sentence.find("default detector") != std::string::npos) found.push_back(sentence);
        start = end + 2;
    }
    return found;
}

// The package's long description as CPack was configured with it.
std::string package_description() {
    const std::string config = slurp(build + "/CPackConfig.cmake");
    const std::string key = "set(CPACK_PACKAGE_DESCRIPTION \"";
    const size_t at = config.find(key);
    if (at == std::string::npos) return std::string();
    return config.substr(at + key.size(), config.find("\")", at) - at - key.size());
}

// The manual page as man renders it, without the hyphens' roff escapes.
std::string rendered_manual_page() {
    const ProgramRun man = run_program({"-c", "MANWIDTH=2000 man -l '" + build + "/kestrivo.1' | col -b"},
                                       {"LC_ALL=C", "MAN_KEEP_FORMATTING="}, "/bin/sh");
    EXPECT_EQ(man.exit_code, 0) << man.err;
    return man.out;
}

TEST(SelfDescription, AboutPackageAndManualPageSayWhatTheReadmeSays) {
    const std::string readme = one_line(slurp(source + "/README.md"));
    const nlohmann::json card = nlohmann::json::parse(slurp(build + "/detector.card.json"));
    const std::string summary = card["summary"].get<std::string>();
    ASSERT_NE(readme.find("`detector.onnx`, is `logpower_v1`"), std::string::npos) << "the README names the default";

    const ProgramRun about = run_program({"--about"});
    ASSERT_EQ(about.exit_code, 0);
    const struct {
        const char* name;
        std::string text;
    } texts[] = {{"--about", about.out}, {"package description", package_description()},
                 {"manual page", rendered_manual_page()}};
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(text.empty());
        // The default is the project's own network; the AASIST baseline is the alternative beside it.
        const std::vector<std::string> sentences = default_detector_sentences(text);
        EXPECT_FALSE(sentences.empty()) << text;
        for (const std::string& sentence : sentences)
            EXPECT_EQ(sentence.find("AASIST"), std::string::npos) << sentence;
        // The formats the README's decoder table names, the general decoder's among them.
        for (const char* format : {"WAV", "MP3", "FLAC", "Vorbis", "Opus", "AAC", "AMR", "WMA", "AC-3"})
            EXPECT_NE(one_line(text).find(format), std::string::npos) << format;
    }
    // --about quotes the default detector's card beside the program.
    EXPECT_NE(one_line(about.out).find(one_line(summary)), std::string::npos) << about.out;
    EXPECT_NE(readme.find("trained from scratch"), std::string::npos);
    for (const std::string& text : {package_description(), rendered_manual_page()})
        EXPECT_NE(one_line(text).find("trained from scratch"), std::string::npos) << text;

    // Resume and the exit status, as the README has it: skipped files count with their earlier results.
    const std::string rule = "files skipped by resume count with their earlier results";
    ASSERT_NE(readme.find(rule), std::string::npos);
    const std::string page = one_line(rendered_manual_page());
    const size_t exit_at = page.find("EXIT STATUS");
    const std::string exit_status = page.substr(exit_at, page.find("ENVIRONMENT") - exit_at);
    EXPECT_NE(exit_status.find("files skipped by --resume count with their earlier results"), std::string::npos)
        << exit_status;
    EXPECT_EQ(exit_status.find("every file skipped by"), std::string::npos) << exit_status;
}

TEST(SelfDescription, HelpAndCompletionKnowTheServiceAndTheMerge) {
    const ProgramRun help = run_program({"--help"});
    EXPECT_NE(help.out.find("kestrivo serve"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("kestrivo-merge"), std::string::npos) << help.out;
    const std::string completion = slurp(build + "/kestrivo.bash-completion");
    ASSERT_FALSE(completion.empty());
    EXPECT_NE(completion.find("compgen -W serve"), std::string::npos);
    // --utf8 does something on Windows only; bash here is not offered it.
    EXPECT_EQ(completion.find("--utf8"), std::string::npos);
    EXPECT_NE(completion.find("--jsonl"), std::string::npos);
}

// The README's figures of the main job come from a run of it: the EER line and the score ranges.
TEST(SelfDescription, TheReadmesMainJobFiguresAreARunsFigures) {
    const std::string samples = source + "/build/samples";
    ASSERT_TRUE(std::filesystem::is_directory(samples)) << "set-up makes the samples";
    const ProgramRun job = run_program({samples, "-r", "--cpu"});
    ASSERT_EQ(job.exit_code, 2) << job.err;
    const std::string readme = one_line(slurp(source + "/README.md"));

    const std::string readme_text = slurp(source + "/README.md");
    const size_t eer = readme_text.find("\n    EER         : ");
    ASSERT_NE(eer, std::string::npos) << "the README quotes the main job's EER line";
    const std::string eer_line = readme_text.substr(eer + 5, readme_text.find('\n', eer + 1) - eer - 5);
    EXPECT_NE(job.out.find("\n  " + eer_line + "\n"), std::string::npos) << eer_line << "\n" << job.out;

    // Scores per kind of sample, as the console shows them ("<path>/real/x.wav : REAL  P(fake)=0.289 ...").
    std::vector<double> fake, real_real, real_ai;
    std::istringstream lines(job.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t score = line.find("P(fake)=");
        if (score == std::string::npos) continue;
        const double value = std::stod(line.substr(score + 8));
        if (line.find("/fake/") != std::string::npos)
            fake.push_back(value);
        else if (line.find("/real/") != std::string::npos)
            (line.find(" : AI ") != std::string::npos ? real_ai : real_real).push_back(value);
    }
    ASSERT_EQ(fake.size(), 6u);
    ASSERT_EQ(real_real.size() + real_ai.size(), 14u);
    const auto range = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.3f to %.3f", v.front(), v.back());
        return std::string(text);
    };
    EXPECT_NE(readme.find("AI (P(fake) " + range(fake) + ")"), std::string::npos) << range(fake);
    EXPECT_NE(readme.find(std::to_string(real_real.size()) + " of the 14 real recordings"), std::string::npos);
    EXPECT_NE(readme.find("REAL (P(fake) " + range(real_real) + ")"), std::string::npos) << range(real_real);
}

}  // namespace
