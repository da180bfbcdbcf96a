#include "app/run_driver.h"

#include <cstdio>
#include <optional>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/detector_setup.h"
#include "app/run_options.h"
#include "app/speech_gate_setup.h"
#include "platform/console.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "platform/usable_cores.h"
#include "report/csv_writer.h"
#include "report/evaluation.h"
#include "report/html_report.h"
#include "report/jsonl_writer.h"
#include "report/model_card.h"
#include "report/result_outputs.h"
#include "report/resume_set.h"

namespace kestrivo {

namespace {

// One file given on the command line: its result goes to every output, the CSV file is closed, and the
// exit code follows its status. The resume set plays no part here.
int run_single_file(const RunOptions& options, CsvFile& csv, const FileAnalysis& analyse, ResultOutputs& outputs) {
    const FileResult result = analyse_one_file(analyse, options.input_path);
    outputs.record(options.input_path, result);
    csv.close();
    if (!is_processed(result.status)) return 1;
    return result.status == Status::ai ? 2 : 0;
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    restrict_library_search();
    ColorFlags colors = decide_colors();
    RunOptions defaults;
    defaults.stdout_color = colors.stdout_color;
    defaults.stderr_color = colors.stderr_color;
    defaults.stdout_terminal = colors.stdout_terminal;
    defaults.stderr_terminal = colors.stderr_terminal;

    ParseOutcome parsed = parse_command_line(arguments, defaults);
    if (!parsed.options) return parsed.exit_code;
    // Several files at once share the cores: in a batch each file's detector then runs on one thread
    // unless told; a single file keeps the runtime's own.
    if (parsed.options->jobs == 0) parsed.options->jobs = usable_cores();
    if (parsed.options->intra_op_threads == 0 && parsed.options->jobs > 1 && is_directory(parsed.options->input_path))
        parsed.options->intra_op_threads = 1;
    const RunOptions& options = *parsed.options;

    // The CSV file is created before any model is loaded, so a run refused at model set-up leaves a
    // file holding only the header.
    CsvFile csv;
    std::string csv_error;
    if (!options.csv_path.empty() && !csv.open(options.csv_path, !options.resume_path.empty(), csv_error)) {
        std::fprintf(stderr, "[csv] Cannot open for writing: %s: %s\n", options.csv_path.c_str(), csv_error.c_str());
        return 1;
    }
    ResumeSet resume;
    if (!options.resume_path.empty()) load_resume_set(options.resume_path, resume);

    // Models are loaded after the results file and before any input is touched, detectors first, speech
    // gate second; `models` tells the batch summary which are loaded.
    Engine engine;
    LoadedModels models;
    RunFacts facts;
    std::optional<float> model_threshold;
    if (!options.preproc) {
        if (!set_up_detectors(options, engine, facts, model_threshold)) {
            csv.close();
            return 1;
        }
        models.detector = true;
    }
    const GateSetup gate_setup = set_up_speech_gate(options, engine);
    if (gate_setup == GateSetup::refused) {
        csv.close();
        return 1;
    }
    models.speech_gate = gate_setup == GateSetup::on;

    // The model's own threshold is the default; --threshold overrides it, and says so.
    AnalysisSettings settings = options;
    if (model_threshold && !options.threshold_given) settings.threshold = *model_threshold;
    if (model_threshold && options.threshold_given && *model_threshold != options.threshold)
        std::fprintf(stderr, "[model] --threshold %.2f in place of the model's own %g\n",
                     static_cast<double>(options.threshold), static_cast<double>(*model_threshold));
    engine.set_settings(settings);
    facts.threshold = settings.threshold;

    // The other results files: JSON Lines appends under --resume, as the CSV file does; the HTML page
    // is written once at the end.
    JsonlFile jsonl;
    if (!options.jsonl_path.empty()) {
        std::string error;
        if (!jsonl.open(options.jsonl_path, !options.resume_path.empty(), facts, error)) {
            std::fprintf(stderr, "[jsonl] Cannot open for writing: %s: %s\n", options.jsonl_path.c_str(),
                         error.c_str());
            csv.close();
            return 1;
        }
    }
    HtmlReport html(facts);
    // A card beside the detector says how it was measured; the HTML report shows it.
    if (const std::string card_path = card_beside_model(facts.model_path);
        !options.html_path.empty() && facts.detector && is_regular_file(card_path)) {
        ModelCard card;
        std::string error;
        if (read_model_card(card_path, card, error))
            html.describe_model(card);
        else
            std::fprintf(stderr, "[html] model card left out: %s\n", error.c_str());
    }
    EvaluationSet labelled;

    const bool batch = is_directory(options.input_path);
    ResultOutputs outputs(console_shape(options, batch), engine.settings(), csv, jsonl,
                          options.html_path.empty() ? nullptr : &html, &labelled);
    const FileAnalysis analyse{[&engine](const std::string& path) { return engine.prepare(path); },
                               [&engine](PreparedFile&& prepared) { return engine.finish(std::move(prepared)); }};

    int exit_code = batch ? run_batch(options, resume, csv, analyse, outputs, models,
                                      models.detector ? &labelled : nullptr)
                          : run_single_file(options, csv, analyse, outputs);
    jsonl.close();
    if (!options.html_path.empty()) {
        std::string error;
        const Evaluation evaluation = labelled.evaluate();
        if (!html.write(options.html_path, labelled.ready() ? &evaluation : nullptr, &labelled, error)) {
            std::fprintf(stderr, "[html] Cannot write %s: %s\n", options.html_path.c_str(), error.c_str());
            if (exit_code == 0) exit_code = 1;
        }
    }
    // A results file missing rows must not pass for a complete run.
    if (exit_code == 0 && (csv.failed() || jsonl.failed())) exit_code = 1;
    std::fflush(stdout);
    return exit_code;
}

}  // namespace kestrivo
