#include "app/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/shard.h"
#include "app/version.h"
#include "audio/library_versions.h"
#include "platform/paths.h"

namespace {

const char* const usage_lines[] = {
    "Kestrivo %s  (AI-speech detector; CUDA)\n",
    "Usage: Kestrivo <file.wav | dir> [options]\n",
    "  file.wav | dir   : single WAV, or directory for batch mode\n",
    "  --model <onnx>   : model path (default: detector.onnx\n",
    "                     beside exe). A DYNAMIC time axis switches to the native-length\n",
    "                     engine (sidecar REQUIRED: eps/polarity/windowing, fail-closed).\n",
    "  --sidecar <json> : wiring sidecar (default: <model>.json beside the model when\n",
    "                     present; the mirelund fallback applies to STATIC models only)\n",
    "  --preproc        : front-end only, no detector (preprocessing report)\n",
    "  --threshold <f>  : P(fake) >= f => AI  (default 0.50)\n",
    "  --gpu <n>        : CUDA device id (default 0)\n",
    "  --cpu            : run on the CPU EP (deterministic; ignores --gpu)\n",
    "  --no-vad         : disable the speech-presence gate\n",
    "  --vad-model <onnx>    : Silero VAD path (default: silero_vad.onnx beside exe)\n",
    "  --vad-threshold <f>   : per-chunk P(speech) counted as speech (default 0.50)\n",
    "  --vad-min-speech <s>  : total speech seconds required to score;\n",
    "                          below it => NO_SPEECH, detector not run (default 0.50)\n",
    "  --max-seconds <s>: refuse sources longer than s (TOO_LONG), enforced before\n",
    "                     decode to bound memory; 0 disables (default 3600)\n",
    "  --details        : full per-file breakdown (default: one-line)\n",
    "  --recursive, -r  : (batch) recurse into subdirectories\n",
    "  --dump           : write <file>_16k.wav (the 16 kHz mono model input)\n",
    "  --csv <file>     : write results to CSV\n",
    "  --resume <file>  : skip files already in CSV (implies --csv, append)\n",
    "  --jsonl <file>   : write results with per-window timelines as JSON Lines\n",
    "  --html <file>    : write an HTML report with timelines (and an evaluation)\n",
    "  --shard <K/N>    : (batch) analyse only shard K of N (0 <= K < N): the files\n",
    "                     whose FNV-1a-64 of the path below dir, mod N, is K\n",
    "  --threads <n>    : detector intra-op threads (default: the runtime's own)\n",
    "  --utf8           : set console output codepage to UTF-8\n",
    "  --about          : version / about;  --version : version only\n",
    "  -h, --help       : this help\n",
    "Exit: 0 = processed/REAL/NO_SPEECH/TOO_SHORT/TOO_LONG, 2 = AI detected,\n",
    "      1 = error / nothing decodable.\n",
};

const char* const rule43 = "-------------------------------------------\n";

enum class ValueKind { none, text, number, integer };

struct OptionRule {
    const char* name;
    ValueKind kind;
};

const OptionRule option_table[] = {
    {"--model", ValueKind::text},         {"--sidecar", ValueKind::text},
    {"--preproc", ValueKind::none},       {"--threshold", ValueKind::number},
    {"--gpu", ValueKind::integer},        {"--cpu", ValueKind::none},
    {"--no-vad", ValueKind::none},        {"--vad-model", ValueKind::text},
    {"--vad-threshold", ValueKind::number}, {"--vad-min-speech", ValueKind::number},
    {"--max-seconds", ValueKind::number}, {"--details", ValueKind::none},
    {"--recursive", ValueKind::none},     {"-r", ValueKind::none},
    {"--dump", ValueKind::none},          {"--csv", ValueKind::text},
    {"--resume", ValueKind::text},        {"--jsonl", ValueKind::text},
    {"--html", ValueKind::text},          {"--utf8", ValueKind::none},
    {"--about", ValueKind::none},         {"--shard", ValueKind::text},
    {"--threads", ValueKind::integer},
};

const OptionRule* find_option(const std::string& argument) {
    for (const OptionRule& rule : option_table)
        if (argument == rule.name) return &rule;
    return nullptr;
}

// Accepts a decimal integer that fills the whole text and fits an int; `value` is left alone on
// failure. Base 10 means that "010" is read as 10.
bool parse_integer_option(const std::string& text, const char* option_name, int& value) {
    if (text.empty()) {
        std::fprintf(stderr, "[error] %s expects an integer\n", option_name);
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    const bool no_digits = end == text.c_str();
    // "12x" fails because `end` stops at the x. "99999999999" fits a long long, so ERANGE is not
    // set, and the comparison with INT_MAX refuses it.
    if (no_digits || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        std::fprintf(stderr, "[error] %s expects an integer, got '%s'\n", option_name, text.c_str());
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Applies one value option; false after printing its error.
bool apply_value(RunOptions& o, const std::string& name, const std::string& value) {
    double number = 0.0;
    if (name == "--model") {
        o.model_path = value;
    } else if (name == "--sidecar") {
        o.sidecar_path = value;
    } else if (name == "--vad-model") {
        o.vad_model_path = value;
    } else if (name == "--csv") {
        o.csv_path = value;
    } else if (name == "--jsonl") {
        o.jsonl_path = value;
    } else if (name == "--html") {
        o.html_path = value;
    } else if (name == "--resume") {
        o.resume_path = value;
        if (o.csv_path.empty()) o.csv_path = value;
    } else if (name == "--gpu") {
        int index = 0;
        if (!parse_integer_option(value, "--gpu", index)) return false;
        if (index < 0) {
            std::fprintf(stderr, "[error] --gpu must be >= 0\n");
            return false;
        }
        o.gpu_index = index;
    } else if (name == "--threads") {
        int threads = 0;
        if (!parse_integer_option(value, "--threads", threads)) return false;
        if (threads < 1) {
            std::fprintf(stderr, "[error] --threads must be >= 1\n");
            return false;
        }
        o.intra_op_threads = threads;
    } else if (name == "--shard") {
        if (!parse_shard_option(value, o.shard)) {
            std::fprintf(stderr, "[error] --shard expects K/N with 0 <= K < N (got '%s')\n", value.c_str());
            return false;
        }
    } else {
        if (!parse_number_option(value, name.c_str(), number)) return false;
        if (name == "--threshold") {
            if (!(number >= 0.0 && number <= 1.0)) {
                std::fprintf(stderr, "[error] --threshold must be in [0.0, 1.0]\n");
                return false;
            }
            o.threshold = static_cast<float>(number);
        } else if (name == "--vad-threshold") {
            if (!(number >= 0.0 && number <= 1.0)) {
                std::fprintf(stderr, "[error] --vad-threshold must be in [0.0, 1.0]\n");
                return false;
            }
            o.vad_threshold = static_cast<float>(number);
        } else if (name == "--vad-min-speech") {
            if (number < 0.0) {
                std::fprintf(stderr, "[error] --vad-min-speech must be >= 0 seconds\n");
                return false;
            }
            o.vad_min_speech = number;
        } else {  // --max-seconds
            if (number < 0.0) {
                std::fprintf(stderr, "[error] --max-seconds must be >= 0 (0 disables the cap)\n");
                return false;
            }
            o.max_seconds = number;
        }
    }
    return true;
}

// Leaves `options` empty, which tells the caller to stop with this code.
ParseOutcome exit_with(int code) {
    ParseOutcome outcome;
    outcome.exit_code = code;
    return outcome;
}

}  // namespace

// The number must fill the whole text and be finite. strtod also reads "inf" and "nan" and turns
// "1e999" into infinity; isfinite refuses all three, so overflow needs no look at errno. `value`
// changes on success alone.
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
    std::fprintf(stream, usage_lines[0], kestrivo_version);
    for (size_t i = 1; i < sizeof usage_lines / sizeof usage_lines[0]; ++i) std::fputs(usage_lines[i], stream);
}

void print_version() { std::printf("Kestrivo %s\n", kestrivo_version); }

void print_about() {
    std::fputs(rule43, stdout);
    std::printf("Kestrivo %s - AI-generated speech detector\n", kestrivo_version);
    std::fputs(rule43, stdout);
    std::fputs("Analyses audio files and determines, for each, whether the speech in it\n"
               "is likely AI-generated or real.\n",
               stdout);
    std::fputs(rule43, stdout);
    std::fputs("Contact: the Kestrivo maintainers, through the project's issue tracker.\n", stdout);
    std::fputs(rule43, stdout);
    std::fputs("Licence: Kestrivo is proprietary software; Silero VAD and AASIST are MIT-licensed.\n", stdout);
    std::fputs(rule43, stdout);
    std::fputs("Verdicts are statistical estimates made by a machine-learning model. They can\n"
               "be wrong in both directions; do not base decisions about people on them alone.\n"
               "The default detector, detector.onnx (wired by detector.json) beside the exe,\n"
               "is the bundled AASIST baseline (ASVspoof 2019 LA): it shows the whole path\n"
               "with a real model, but it is no detector to make decisions with. Bring your\n"
               "own model with --model, or replace those two files.\n",
               stdout);
    std::fputs(rule43, stdout);
    std::fputs("AI-generated-speech detector (CUDA / ONNX Runtime), speech-first.\n"
               "Pipeline: decode -> 16 kHz mono (windowed-sinc) -> Silero VAD speech gate\n"
               "  (NO_SPEECH below --vad-min-speech) -> engine:\n"
               "    static [1,N] models : 4 s / 2 s windows (short clips loop-padded)\n"
               "    dynamic models      : native-length non-overlapping segments,\n"
               "      sidecar-pinned eps/polarity/windowing; TOO_SHORT below the conv\n"
               "      floor; NEVER tiled (e.g. AntiDeepfake-300M by NII, CC BY-NC-SA 4.0)\n"
               "  -> per-window/segment norm -> softmax P(fake) -> MAX -> REAL / AI.\n"
               "Runtime: place libonnxruntime.so.1 beside\n"
               "the exe; CUDA libraries come from the system. silero_vad.onnx beside the exe\n"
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
    RunOptions o = colors;
    const std::string& first = arguments[0];
    if (first == "-h" || first == "--help") {
        print_usage(stdout);
        return exit_with(0);
    }
    if (first == "--version") {
        print_version();
        return exit_with(0);
    }
    if (first == "--about") {
        print_about();
        return exit_with(0);
    }
    if (!first.empty() && first[0] == '-' && !path_exists(first)) {
        std::fprintf(stderr, "[error] first argument must be a file or directory (got flag-like '%s')\n",
                     first.c_str());
        print_usage(stderr);
        return exit_with(1);
    }
    o.input_path = first;

    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const OptionRule* rule = find_option(argument);
        const bool has_value = i + 1 < arguments.size();
        if (rule == nullptr || (rule->kind != ValueKind::none && !has_value)) {
            if (!argument.empty() && argument[0] == '-')
                std::fprintf(stderr, "[warn] Unknown option ignored: %s\n", argument.c_str());
            continue;
        }
        if (rule->kind != ValueKind::none) {
            if (!apply_value(o, argument, arguments[++i])) return exit_with(1);
            continue;
        }
        if (argument == "--preproc") o.preproc = true;
        else if (argument == "--cpu") o.cpu_only = true;
        else if (argument == "--no-vad") o.no_vad = true;
        else if (argument == "--details") o.details = true;
        else if (argument == "--recursive" || argument == "-r") o.recursive = true;
        else if (argument == "--dump") o.dump = true;
        else if (argument == "--about") {
            print_about();
            return exit_with(0);
        }
        // --utf8: arguments and output are UTF-8 bytes already; nothing to switch.
    }
    // Shards split a directory's files; a single file has nothing to split.
    if (o.shard.count > 0 && !is_directory(o.input_path)) {
        std::fprintf(stderr, "[error] --shard needs a directory to split; '%s' is not one\n", o.input_path.c_str());
        print_usage(stderr);
        return exit_with(1);
    }
    ParseOutcome outcome;
    outcome.options = o;
    return outcome;
}
