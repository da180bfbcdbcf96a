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

#include "audio/general_decoder.h"
#include "audio/general_decoder_plugin.h"
#include "audio/library_versions.h"
#include "platform/gpu_runtime.h"
#include "platform/paths.h"
#include "platform/standard_stream.h"
#include "report/model_card.h"
#include "report/model_identity.h"
#include "runtime/detector.h"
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
        "      1 = error / nothing decodable.\n"
        "Also: kestrivo serve [options]   the HTTP service (kestrivo serve --help);\n"
        "      kestrivo-merge -o OUT FILE... joins shards' CSV or JSON Lines files.\n",
        stream);
}

void print_version() { std::printf("Kestrivo %s\n", kestrivo_version); }

namespace {

// `text` as lines of at most `width` characters broken at spaces, each line after `indent`.
std::string wrapped(const std::string& text, size_t width, const std::string& indent = std::string()) {
    std::string lines, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            lines += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return line.empty() ? lines : lines + indent + line + "\n";
}

// What the default detector's card beside the program says of it, or that it has none.
std::string default_detector_text() {
    const std::string model = join_path(executable_directory(), default_detector_file);
    const std::string card_name = file_name_of(card_beside_model(model));
    ModelCard card;
    std::string error;
    if (!read_model_card(card_beside_model(model), card, error))
        return "The default detector, detector.onnx (wired by detector.json) beside the exe,\n"
               "has no card (" + card_name + ") to say what it is and how it was measured.\n";
    std::string text = "The default detector, detector.onnx (wired by detector.json) beside the exe,\n"
                       "as its card (" + card_name + ") describes it:\n" + wrapped(card.summary, 78, "  ");
    if (card.has_overall) {
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      ": EER %.1f%%, real recordings called AI %.1f%%, synthetic speech missed %.1f%%.",
                      100.0 * card.eer, 100.0 * card.false_alarms, 100.0 * card.misses);
        text += wrapped("Measured on " + card.evaluated_on + figures, 78, "  ");
    }
    return text;
}

// The formats read, by the decoders this program has: the general decoder's only when its plugin loads.
std::string decoders_text() {
    const std::string problem = general_decoder_problem();
    std::string inputs =
        "Use --preproc for front-end only (no detector). Input: WAV/PCM and the other libsndfile formats, MP3 "
        "(incl. MP3-in-WAV), FLAC, OGG Vorbis";
    inputs += problem.empty() ? ", and through FFmpeg Opus, M4A/AAC, the sound of MP4, MOV, Matroska, WebM and AVI "
                                "videos, AMR, WMA and AC-3; the content decides, never the name."
                              : "; the content decides, never the name.";
    char decoders[512];
    std::snprintf(decoders, sizeof decoders,
                  "Decoders: libsndfile %s (WAV), libFLAC %s (FLAC), libmpg123 (%s; MP3), libvorbisfile %s (OGG)",
                  sndfile_version().c_str(), flac_version().c_str(), mpg123_version().c_str(),
                  vorbis_version().c_str());
    const std::string general = problem.empty() ? std::string(", FFmpeg (the ") + general_decoder_plugin_file +
                                                      " plugin, for the rest)."
                                                : "; no FFmpeg: " + problem + ".";
    return wrapped(inputs, 78) + wrapped(decoders + general, 78);
}

}  // namespace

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
    std::fputs(
        "Licence: Kestrivo and the detector it trained are proprietary software. Silero\n"
        "VAD and the AASIST baseline beside them (aasist.onnx) are MIT-licensed.\n",
        stdout);
    std::fputs(rule43, stdout);
    std::fputs(
        "Verdicts are statistical estimates made by a machine-learning model. They can\n"
        "be wrong in both directions; do not base decisions about people on them alone.\n",
        stdout);
    std::fputs(default_detector_text().c_str(), stdout);
    std::fputs("Bring your own model with --model, or replace those two files.\n", stdout);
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
    std::fputs("enables the speech gate (MIT-licensed Silero VAD, runs on the CPU EP).\n", stdout);
    std::fputs(decoders_text().c_str(), stdout);
    std::fputs("ONNX Runtime: linked at runtime (version negotiated; see the load banner).\n", stdout);
    std::string names;
    for (const OptionSpec& option : option_table()) names += std::string(names.empty() ? "" : " ") + option.name;
    std::fputs(wrapped("Options (kestrivo --help): " + names, 78).c_str(), stdout);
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
