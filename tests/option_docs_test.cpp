// The texts made from the option table: bash completion run by bash itself, and the manual page's
// options rendered by man.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_docs.h"
#include "setup/option_table.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::run_program;
using test_support::TempDir;

// What the completion offers for the words typed so far (the last one being completed), run by bash in
// `dir` with the generated script; one candidate per line, sorted. The program typed is the built one, which
// the completion of the service's options asks for its help.
std::set<std::string> complete(const TempDir& dir, const std::vector<std::string>& words) {
    std::ofstream(dir.file("completion.bash")) << bash_completion_script();
    std::string array;
    for (const std::string& w : words) array += " '" + w + "'";
    // compopt works only inside a completion bash started itself; its settings are not what is tested.
    const std::string script = "compopt() { :; }\nsource completion.bash\nCOMP_WORDS=('" + std::string(KESTRIVO_EXE) + "'" + array +
                               ")\nCOMP_CWORD=" + std::to_string(words.size()) +
                               "\n_kestrivo\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const ProgramRun bash =
        run_program({"-c", "cd \"$1\" && eval \"$2\"", "bash", dir.path(), script}, {}, "/bin/bash");
    EXPECT_EQ(bash.err, "");
    std::set<std::string> offered;
    std::istringstream lines(bash.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) offered.insert(line);
    return offered;
}

TEST(OptionDocs, BashCompletesEveryOptionAndTheRightFiles) {
    TempDir dir;
    for (const char* name : {"a.onnx", "b.json", "c.wav", "-odd.wav"}) std::ofstream(dir.file(name)) << "x";
    std::filesystem::create_directory(dir.file("models"));

    std::set<std::string> every_name;
    for (const OptionSpec& option : option_table()) {
        if (option.windows_only) continue;  // nothing to offer bash on Linux
        every_name.insert(option.name);
        if (option.alias) every_name.insert(option.alias);
    }
    std::set<std::string> all_offered = complete(dir, {"--"});
    all_offered.merge(complete(dir, {"-"}));
    EXPECT_EQ(all_offered, every_name);
    EXPECT_EQ(complete(dir, {"c.wav", "--thr"}), (std::set<std::string>{"--threads", "--threshold"}));

    const std::set<std::string> files{"a.onnx", "b.json", "c.wav", "-odd.wav", "completion.bash", "models"};
    EXPECT_EQ(complete(dir, {"--model", ""}), (std::set<std::string>{"a.onnx", "models"}));
    EXPECT_EQ(complete(dir,
                       {
                           "--vad-model=",
                       }),
              (std::set<std::string>{"a.onnx", "models"}));
    EXPECT_EQ(complete(dir, {"--sidecar", ""}), (std::set<std::string>{"b.json", "models"}));
    EXPECT_EQ(complete(dir, {"--csv", ""}), files);
    EXPECT_EQ(complete(dir, {"--threshold", ""}), std::set<std::string>{});
    EXPECT_EQ(complete(dir,
                       {
                           "--shard=",
                       }),
              std::set<std::string>{});
    EXPECT_EQ(complete(dir, {"--cpu", ""}), files);
    // After "--" every word is an input, even one that starts with "-".
    EXPECT_EQ(complete(dir, {"--", "-"}), std::set<std::string>{"-odd.wav"});
    // The first word may be the service, whose own options follow it; later a word is a file again.
    std::ofstream(dir.file("se.wav")) << "x";
    EXPECT_EQ(complete(dir, {"se"}), (std::set<std::string>{"se.wav", "serve"}));
    EXPECT_EQ(complete(dir, {"c.wav", "se"}), std::set<std::string>{"se.wav"});
    EXPECT_EQ(complete(dir, {"serve", "--wo"}), std::set<std::string>{"--workers"});
    EXPECT_EQ(complete(dir, {"serve", "--thr"}), (std::set<std::string>{"--threads", "--threshold"}));
    EXPECT_EQ(complete(dir, {"serve", "--csv"}), std::set<std::string>{});
}

TEST(OptionDocs, TheManualPageNamesEveryOptionInItsSections) {
    TempDir dir;
    const std::string page =
        fill_man_page(test_support::slurp(std::string(KESTRIVO_SOURCE_DIR) + "/packaging/kestrivo.1.in"));
    std::ofstream(dir.file("kestrivo.1")) << page;
    const ProgramRun man =
        run_program({"-c", "MANWIDTH=100 man --warnings -l \"$1\"", "sh", dir.file("kestrivo.1")}, {}, "/bin/sh");
    EXPECT_EQ(man.exit_code, 0);
    EXPECT_EQ(man.err, "");
    size_t at = 0;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"}) {
        const size_t found = man.out.find("\n" + std::string(section) + "\n", at);
        EXPECT_NE(found, std::string::npos) << section;
        if (found != std::string::npos) at = found;
    }
    const std::string options = man.out.substr(man.out.find("\nOPTIONS\n"), man.out.find("\nEXIT STATUS\n"));
    for (const OptionSpec& option : option_table()) {
        EXPECT_NE(options.find(std::string("       ") + option.name), std::string::npos) << option.name;
        if (option.alias) {
            EXPECT_NE(options.find(std::string(", ") + option.alias), std::string::npos) << option.alias;
        }
    }
}

}  // namespace
