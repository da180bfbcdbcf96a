#include "setup/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "audio/library_versions.h"
#include "platform/gpu_runtime.h"
#include "platform/paths.h"
#include "platform/standard_stream.h"
#include "setup/option_table.h"
#include "setup/version.h"

namespace kestrivo {

namespace {

const char* const rule43 = "-------------------------------------------\n";

bool parse_integer_option(const std::string& text, const char* option_name, int& value) {
    if (text.empty()) {
        std::fprintf(stderr, "[error] %s expects an integer\n", option_name);
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    const bool no_digits = end == text.c_str();
    if (no_digits || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        std::fprintf(stderr, "[error] %s expects an integer, got '%s'\n", option_name, text.c_str());
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool in_range(const OptionSpec& option, double value) {
    if (value >= option.range.min && value <= option.range.max) return true;
    std::fprintf(stderr, "[error] %s %s\n", option.name, option.range.error);
    return false;
}

}  // namespace

bool apply_option(const OptionSpec& option, const std::string& value, RunOptions& o) {
    // An unset shell variable (`--csv "$OUT"`) must not pass for "no file": the results would be lost
    // without a word, or a default model used in place of the one meant.
    if (option.value_kind != ValueKind::typed && value.empty()) {
        std::fprintf(stderr, "[error] %s expects a file name, not an empty value\n", option.name);
        return false;
    }
    const bool applied = std::visit(
        [&](auto target) -> bool {
            using Target = decltype(target);
            if constexpr (std::is_same_v<Target, bool RunOptions::*>) {
                o.*target = true;
            } else if constexpr (std::is_same_v<Target, std::string RunOptions::*>) {
                o.*target = value;
            } else if constexpr (std::is_same_v<Target, float RunOptions::*> ||
                                 std::is_same_v<Target, double RunOptions::*>) {
                double number = 0.0;
                if (!parse_number_option(value, option.name, number) || !in_range(option, number)) return false;
                o.*target = static_cast<std::remove_reference_t<decltype(o.*target)>>(number);
            } else if constexpr (std::is_same_v<Target, int RunOptions::*>) {
                int integer = 0;
                if (!parse_integer_option(value, option.name, integer) || !in_range(option, integer)) return false;
                o.*target = integer;
            } else if constexpr (std::is_same_v<Target, ValueReader>) {
                return target(value, o);
            }
            return true;
        },
        option.target);
    if (applied && option.given) o.*(option.given) = true;
    return applied;
}

bool model_choice_is_clear(const RunOptions& o) {
    // A set names its own models and sidecars; which of two would win must never be a guess.
    if (o.model_set_path.empty() || (o.model_path.empty() && o.sidecar_path.empty())) return true;
    std::fprintf(stderr, "[error] --model-set names its own models and sidecars; drop --model and --sidecar\n");
    return false;
}

namespace {

ParseOutcome exit_with(int code) {
    ParseOutcome outcome;
    outcome.exit_code = code;
    return outcome;
}

const std::string end_of_options = "--";

// A usage error: one line naming it and where the options are told, before any file is read.
ParseOutcome usage_error(const std::string& text) {
    std::fprintf(stderr, "[error] %s; see kestrivo --help\n", text.c_str());
    return exit_with(1);
}

// "-" alone is an input (standard input); any other argument starting with "-" is an option.
bool is_option_like(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// An argument that is an option's name, as written or with "=value": taken as a value, it would hide
// the option a user meant (`--csv --jsonl out.jsonl`).
bool names_an_option(const std::string& argument) {
    if (argument == end_of_options) return true;
    if (!is_option_like(argument)) return false;
    return find_option(argument.substr(0, argument.find('='))) != nullptr;
}

// The rules between options and inputs, once every argument is read.
ParseOutcome check_combination(RunOptions o) {
    if (o.inputs.empty()) return usage_error("no input given (files, folders, or - for standard input)");
    if (!model_choice_is_clear(o)) return exit_with(1);
    size_t standard_inputs = 0;
    for (const std::string& input : o.inputs) standard_inputs += is_standard_stream(input) ? 1 : 0;
    if (standard_inputs > 1) return usage_error("standard input (-) can be read once only");
    if (is_standard_stream(o.csv_path) && is_standard_stream(o.jsonl_path))
        return usage_error("--csv - and --jsonl - would share standard output; give one of them a file");
    for (const auto& [path, option] : {std::pair{&o.html_path, "--html"}, std::pair{&o.resume_path, "--resume"}})
        if (is_standard_stream(*path))
            return usage_error(std::string(option) + " needs a file; - is for --csv and --jsonl");
    // Shards split a directory's files; a single file has nothing to split.
    if (o.shard.count > 0)
        for (const std::string& input : o.inputs)
            if (!is_directory(input)) {
                std::fprintf(stderr, "[error] --shard needs a directory to split; '%s' is not one\n", input.c_str());
                return exit_with(1);
            }
    o.report_on_stderr = is_standard_stream(o.csv_path) || is_standard_stream(o.jsonl_path);
    ParseOutcome outcome;
    outcome.options = std::move(o);
    return outcome;
}

}  // namespace

bool parse_number_option(const std::string& text, const char* option_name, double& value) {
    if (text.empty()) {
        std::fprintf(stderr, "[error] %s expects a number\n", option_name);
        return false;
    }
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(parsed)) {
        std::fprintf(stderr, "[error] %s expects a finite number, got '%s'\n", option_name, text.c_str());
        return false;
    }
    value = parsed;
    return true;
}

void print_usage(std::FILE* stream) {
    std::fprintf(stream, "Kestrivo %s  (AI-speech detector; %s)\n", kestrivo_version, gpu_runtime().provider_name);
    std::fputs(
        "Usage: Kestrivo [options] <file | dir | ->... [options]\n"
        "  file | dir | -   : audio files and directories (walked), analysed in the order\n"
        "                     given; - reads standard input; -- ends the options\n",
        stream);
    for (const OptionSpec& option : option_table()) std::fputs(help_rows(option).c_str(), stream);
    std::fputs(
        "Exit: 0 = processed/REAL/NO_SPEECH/TOO_SHORT/TOO_LONG, 2 = AI detected,\n"
        "      1 = error / nothing decodable.\n",
        stream);
}

void print_version() { std::printf("Kestrivo %s\n", kestrivo_version); }

void print_about() {
    std::fputs(rule43, stdout);
    std::printf("Kestrivo %s - AI-generated speech detector\n", kestrivo_version);
    std::fputs(rule43, stdout);
    std::fputs(
        "Analyses audio files and determines, for each, whether the speech in it\n"
        "is likely AI-generated or real.\n",
        stdout);
    std::fputs(rule43, stdout);
    std::fputs("Contact: the Kestrivo maintainers, through the project's issue tracker.\n", stdout);
    std::fputs(rule43, stdout);
    std::fputs("Licence: Kestrivo is proprietary software; Silero VAD and AASIST are MIT-licensed.\n", stdout);
    std::fputs(rule43, stdout);
    std::fputs(
        "Verdicts are statistical estimates made by a machine-learning model. They can\n"
        "be wrong in both directions; do not base decisions about people on them alone.\n"
        "The default detector, detector.onnx (wired by detector.json) beside the exe,\n"
        "is the bundled AASIST baseline (ASVspoof 2019 LA): it shows the whole path\n"
        "with a real model, but it is no detector to make decisions with. Bring your\n"
        "own model with --model, or replace those two files.\n",
        stdout);
    std::fputs(rule43, stdout);
    std::printf("AI-generated-speech detector (%s / ONNX Runtime), speech-first.\n", gpu_runtime().provider_name);
    std::fputs(
        "Pipeline: decode -> 16 kHz mono (windowed-sinc) -> Silero VAD speech gate\n"
        "  (NO_SPEECH below --vad-min-speech) -> engine:\n"
        "    static [1,N] models : 4 s / 2 s windows (short clips loop-padded)\n"
        "    dynamic models      : native-length non-overlapping segments,\n"
        "      sidecar-pinned eps/polarity/windowing; TOO_SHORT below the conv\n"
        "      floor; NEVER tiled (e.g. AntiDeepfake-300M by NII, CC BY-NC-SA 4.0)\n"
        "  -> per-window/segment norm -> softmax P(fake) -> MAX -> REAL / AI.\n",
        stdout);
    std::fputs(gpu_runtime().about_runtime, stdout);
    std::fputs(
        "enables the speech gate (MIT-licensed Silero VAD, runs on the CPU EP).\n"
        "Use --preproc for front-end only (no detector). Input: WAV/PCM, MP3\n"
        "(incl. MP3-in-WAV), FLAC, OGG.\n",
        stdout);
    std::printf("Decoders: libsndfile %s (WAV), libFLAC %s (FLAC), libmpg123 (%s; MP3), libvorbisfile %s (OGG).\n",
                sndfile_version().c_str(), flac_version().c_str(), mpg123_version().c_str(), vorbis_version().c_str());
    std::fputs("ONNX Runtime: linked at runtime (version negotiated; see the load banner).\n", stdout);
    std::fputs("-------------------------------------------------------------------------------------\n", stdout);
}

ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const RunOptions& colors) {
    if (arguments.empty()) {
        print_usage(stderr);
        return exit_with(1);
    }
    // --help, --version and --about win wherever they stand, whatever else is wrong; the first one given
    // counts. After "--" every argument is an input, and a value after "=" is never one of them.
    for (const std::string& argument : arguments) {
        if (argument == end_of_options) break;
        const OptionSpec* option = find_option(argument);
        if (option == nullptr || !std::holds_alternative<Immediate>(option->target)) continue;
        switch (std::get<Immediate>(option->target)) {
            case Immediate::help: print_usage(stdout); break;
            case Immediate::version: print_version(); break;
            case Immediate::about: print_about(); break;
        }
        return exit_with(0);
    }

    RunOptions o = colors;
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || !is_option_like(argument)) {
            o.inputs.push_back(argument);
            continue;
        }
        if (argument == end_of_options) {
            options_ended = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> attached;
        if (const size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        }
        const OptionSpec* option = find_option(name);
        if (option == nullptr) return usage_error("unknown option " + name);
        if (!takes_value(*option)) {
            if (attached) return usage_error(name + " takes no value");
        } else if (attached) {
            // The "=" form follows the spaced form's rules: `--csv=--no-vad` is as mistyped as `--csv --no-vad`.
            if (names_an_option(*attached))
                return usage_error(name + " needs a value " + option->value_name + ", but its value is the option " +
                                   *attached);
        } else {
            if (i + 1 == arguments.size()) return usage_error(name + " needs a value " + option->value_name);
            const std::string& next = arguments[i + 1];
            if (names_an_option(next))
                return usage_error(name + " needs a value " + option->value_name +
                                   ", but the next argument is the option " + next);
            attached = next;
            ++i;
        }
        if (!apply_option(*option, attached.value_or(std::string()), o)) return exit_with(1);
    }
    return check_combination(std::move(o));
}

}  // namespace kestrivo
