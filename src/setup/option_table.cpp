#include "setup/option_table.h"

#include <cstdio>
#include <type_traits>

#include "platform/gpu_runtime.h"
#include "setup/shard.h"

namespace kestrivo {

namespace {

bool read_resume(const std::string& value, RunOptions& o) {
    o.resume_path = value;
    if (o.csv_path.empty()) o.csv_path = value;
    return true;
}

bool read_shard(const std::string& value, RunOptions& o) {
    if (parse_shard_option(value, o.shard)) return true;
    std::fprintf(stderr, "[error] --shard expects K/N with 0 <= K < N (got '%s')\n", value.c_str());
    return false;
}

// One option per entry, its fields packed as they read best.
// clang-format off
const OptionSpec options[] = {
    {.name = "--model", .value_name = "<onnx>", .value_kind = ValueKind::onnx, .target = &RunOptions::model_path,
     .help = "model path (default: detector.onnx\n"
             "beside exe). A DYNAMIC time axis switches to the native-length\n"
             "engine (sidecar REQUIRED: eps/polarity/windowing, fail-closed)."},
    {.name = "--sidecar", .value_name = "<json>", .value_kind = ValueKind::json, .target = &RunOptions::sidecar_path,
     .help = "wiring sidecar (default: <model>.json beside the model when\n"
             "present; the mirelund fallback applies to STATIC models only)"},
    {.name = "--model-set", .value_name = "<json>", .value_kind = ValueKind::json, .target = &RunOptions::model_set_path,
     .help = "several detectors whose scores are fused (a JSON file naming\n"
             "each model, its sidecar and weight); not with --model/--sidecar",
     .label_width = 22},
    {.name = "--preproc", .target = &RunOptions::preproc, .help = "front-end only, no detector (preprocessing report)"},
    {.name = "--threshold", .value_name = "<f>", .target = &RunOptions::threshold,
     .range = {0.0, 1.0, "must be in [0.0, 1.0]"}, .help = "P(fake) >= f => AI  (default {}) or the model's own",
     .decimals = 2, .given = &RunOptions::threshold_given},
    {.name = "--gpu", .value_name = "<n>", .target = &RunOptions::gpu_index, .range = {0, no_limit, "must be >= 0"},
     .help = gpu_runtime().gpu_help, .given = &RunOptions::gpu_given},
    {.name = "--cpu", .target = &RunOptions::cpu_only, .help = "run on the CPU EP (deterministic; ignores --gpu)"},
    {.name = "--no-vad", .target = &RunOptions::no_vad, .help = "disable the speech-presence gate"},
    {.name = "--vad-model", .value_name = "<onnx>", .value_kind = ValueKind::onnx, .target = &RunOptions::vad_model_path,
     .help = "Silero VAD path (default: silero_vad.onnx beside exe)", .label_width = 22},
    {.name = "--vad-threshold", .value_name = "<f>", .target = &RunOptions::vad_threshold,
     .range = {0.0, 1.0, "must be in [0.0, 1.0]"}, .help = "per-chunk P(speech) counted as speech (default {})",
     .decimals = 2, .label_width = 22},
    {.name = "--vad-min-speech", .value_name = "<s>", .target = &RunOptions::vad_min_speech,
     .range = {0.0, no_limit, "must be >= 0 seconds"},
     .help = "total speech seconds required to score;\n"
             "below it => NO_SPEECH, detector not run (default {})",
     .decimals = 2, .label_width = 22},
    {.name = "--max-seconds", .value_name = "<s>", .target = &RunOptions::max_seconds,
     .range = {0.0, no_limit, "must be >= 0 (0 disables the cap)"},
     .help = "refuse sources longer than s (TOO_LONG), enforced before\n"
             "decode to bound memory; 0 disables (default {})"},
    {.name = "--details", .target = &RunOptions::details, .help = "full per-file breakdown (default: one-line)"},
    {.name = "--quiet", .alias = "-q", .target = &RunOptions::quiet,
     .help = "errors and warnings only (the exit code carries the verdict)"},
    {.name = "--recursive", .alias = "-r", .target = &RunOptions::recursive,
     .help = "(batch) recurse into subdirectories"},
    {.name = "--dump", .target = &RunOptions::dump, .help = "write <file>_16k.wav (the 16 kHz mono model input)"},
    {.name = "--csv", .value_name = "<file>", .value_kind = ValueKind::file, .target = &RunOptions::csv_path,
     .help = "write results to CSV (-: standard output)"},
    {.name = "--resume", .value_name = "<file>", .value_kind = ValueKind::file, .target = read_resume,
     .help = "skip files already in CSV (implies --csv, append)"},
    {.name = "--jsonl", .value_name = "<file>", .value_kind = ValueKind::file, .target = &RunOptions::jsonl_path,
     .help = "write results with per-window timelines as JSON Lines\n"
             "(-: standard output)"},
    {.name = "--html", .value_name = "<file>", .value_kind = ValueKind::file, .target = &RunOptions::html_path,
     .help = "write an HTML report with timelines (and an evaluation)"},
    {.name = "--shard", .value_name = "<K/N>", .target = read_shard,
     .help = "(batch) analyse only shard K of N (0 <= K < N): the files\n"
             "whose FNV-1a-64 of the path below dir, mod N, is K"},
    {.name = "--jobs", .value_name = "<n>", .target = &RunOptions::jobs, .range = {1, 256, "must be in [1, 256]"},
     .help = "(batch) files analysed at once (default: the cores this process\n"
             "may use; each file's detector then runs on one thread)"},
    {.name = "--batch", .value_name = "<n>", .target = &RunOptions::window_batch,
     .range = {1, 256, "must be in [1, 256]"},
     .help = "windows per detector run, for models with a free batch axis (default {})"},
    {.name = "--threads", .value_name = "<n>", .target = &RunOptions::intra_op_threads,
     .range = {1, no_limit, "must be >= 1"}, .help = "detector intra-op threads (default: the cores this process\n"
             "may use, 1 with several jobs)"},
    // Arguments and output are UTF-8 bytes already; nothing to switch.
    {.name = "--utf8", .target = NoEffect{}, .help = "set console output codepage to UTF-8", .windows_only = true},
    {.name = "--about", .target = Immediate::about, .help = "version / about"},
    {.name = "--version", .target = Immediate::version, .help = "version only"},
    {.name = "--help", .alias = "-h", .target = Immediate::help, .help = "this help"},
};
// clang-format on

// The record's own default of a number or integer option, as the help shows it.
std::string shown_default(const OptionSpec& option) {
    return std::visit(
        [&](auto target) -> std::string {
            using Target = decltype(target);
            char text[64] = "";
            if constexpr (std::is_same_v<Target, float RunOptions::*> || std::is_same_v<Target, double RunOptions::*>)
                std::snprintf(text, sizeof text, "%.*f", option.decimals, static_cast<double>(RunOptions{}.*target));
            else if constexpr (std::is_same_v<Target, int RunOptions::*>)
                std::snprintf(text, sizeof text, "%d", RunOptions{}.*target);
            return text;
        },
        option.target);
}

}  // namespace

std::span<const OptionSpec> option_table() { return options; }

const OptionSpec* find_option(const std::string& argument) {
    for (const OptionSpec& option : options)
        if (argument == option.name || (option.alias != nullptr && argument == option.alias)) return &option;
    return nullptr;
}

bool takes_value(const OptionSpec& option) {
    return !std::holds_alternative<NoEffect>(option.target) && !std::holds_alternative<Immediate>(option.target) &&
           !std::holds_alternative<bool RunOptions::*>(option.target);
}

std::string help_text(const OptionSpec& option) {
    std::string text = option.help;
    if (const size_t mark = text.find("{}"); mark != std::string::npos) text.replace(mark, 2, shown_default(option));
    return text;
}

std::string help_rows(const OptionSpec& option) {
    std::string label = option.name;
    if (option.alias != nullptr) label = label + ", " + option.alias;
    if (option.value_name != nullptr) label = label + " " + option.value_name;
    if (label.size() < static_cast<size_t>(option.label_width)) label.resize(option.label_width, ' ');

    const std::string text = help_text(option);
    std::string rows = "  " + label + ": ";
    const std::string indent(2 + option.label_width + 2, ' ');
    for (const char c : text) {
        rows += c;
        if (c == '\n') rows += indent;
    }
    return rows + "\n";
}

}  // namespace kestrivo
