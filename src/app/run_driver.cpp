#include "app/run_driver.h"

#include <cstdio>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/detector_setup.h"
#include "app/run_options.h"
#include "app/speech_gate_setup.h"
#include "pipeline/process_file.h"
#include "platform/console.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "report/console_report.h"
#include "report/csv_writer.h"
#include "report/evaluation.h"
#include "report/html_report.h"
#include "report/jsonl_writer.h"
#include "report/model_identity.h"
#include "report/resume_set.h"
#include "report/terminal_text.h"
#include "runtime/detector_model.h"
#include "runtime/ort_environment.h"
#include "runtime/speech_gate_model.h"

namespace kestrivo {

namespace {

// One file given on the command line: report it, write its row, close the CSV file and choose the exit
// code from its status. The resume set plays no part here.
int run_single_file(const RunOptions& options, CsvFile& csv, const FileAnalyser& analyse) {
    const FileResult result = analyse_one_file(analyse, options.input_path);
    const std::string shown = console_name(options.input_path, options.stdout_terminal);
    int exit_code = 0;
    if (!is_processed(result.status)) {
        print_file_failure(stdout, shown, result);
        exit_code = 1;
    } else {
        if (options.details)
            print_file_details(stdout, shown, result, options, options.stdout_terminal);
        else
            print_file_line(stdout, shown, result);
        exit_code = result.status == Status::ai ? 2 : 0;
    }
    csv.write_row(options.input_path, result);
    csv.close();
    return exit_code;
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

    // Models are loaded after the results file and before any input is touched, detector first, speech
    // gate second; `models` tells the batch summary which are loaded, `analyse` hands them to the pipeline.
    // The environment is declared before the models, so their sessions are released before it.
    LoadedModels models;
    OrtEnvironment environment;
    DetectorModel detector;
    RunFacts facts;
    facts.threshold = options.threshold;
    if (!options.preproc) {
        const std::string model_path =
            options.model_path.empty() ? join_path(executable_directory(), default_detector_file) : options.model_path;
        facts.detector = true;
        facts.model_file = file_name_of(model_path);
        const DetectorSettings settings{model_path, options.sidecar_path, options.cpu_only, options.gpu_index,
                                        options.intra_op_threads};
        std::string error;
        if (!set_up_detector(settings, environment, detector, error)) {
            csv.close();
            return 1;
        }
        models.detector = true;
        // A model that just loaded and then cannot be read again is no reason to stop; reports say null.
        if (!file_sha256(model_path, facts.model_sha256, error)) facts.model_sha256.clear();
    }
    SpeechGateModel gate;
    const GateSetup gate_setup = set_up_speech_gate(options, environment, gate);
    if (gate_setup == GateSetup::refused) {
        csv.close();
        return 1;
    }
    models.speech_gate = gate_setup == GateSetup::on;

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
    EvaluationSet labelled;

    const DetectorModel* loaded_detector = models.detector ? &detector : nullptr;
    const SpeechGateModel* loaded_gate = models.speech_gate ? &gate : nullptr;
    // A file whose analysis throws is an ERROR here already, so that every results file has its record.
    const FileAnalyser analyse = [&](const std::string& path) {
        const FileResult result = analyse_one_file(
            [&](const std::string& p) { return process_file(p, options, loaded_detector, loaded_gate); }, path);
        if (!result.dump_path.empty() && !result.dumped)
            std::fprintf(stderr, "[dump] Cannot write: %s\n",
                         console_name(result.dump_path, options.stderr_terminal).c_str());
        jsonl.write_record(path, result);
        if (!options.html_path.empty()) html.add(path, result);
        labelled.add(path, result);
        return result;
    };

    int exit_code = is_directory(options.input_path)
                        ? run_batch(options, resume, csv, analyse, models, models.detector ? &labelled : nullptr)
                        : run_single_file(options, csv, analyse);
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
