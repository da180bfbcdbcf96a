#pragma once
#include <string>
#include <vector>

#include "pipeline/analysis_settings.h"
#include "setup/shard.h"

namespace kestrivo {

// Every option after parsing. Filled once at start-up, read-only afterwards. The part the pipeline and
// the per-file reports read is its AnalysisSettings base.
struct RunOptions : AnalysisSettings {
    std::vector<std::string> inputs;  // files, folders and "-" (standard input), in the order given
    std::string model_path;
    std::string model_set_path;    // --model-set: several detectors fused
    bool threshold_given = false;  // --threshold was given: it overrides the model's own threshold
    std::string sidecar_path;
    bool preproc = false;
    int gpu_index = 0;
    bool gpu_given = false;  // --gpu: that device or a refusal; without it or --cpu the GPU is tried first
    bool cpu_only = false;
    bool no_vad = false;
    std::string vad_model_path;
    bool details = false;
    bool quiet = false;  // errors and warnings only: no start-up lines, banners, per-file lines, progress or summary
    bool recursive = false;
    std::string csv_path;
    std::string resume_path;
    std::string jsonl_path;
    std::string html_path;
    ShardChoice shard;          // count 0: no --shard, every file
    int intra_op_threads = 0;   // 0: the cores this process may use, or 1 when several files run at once
    int jobs = 0;               // files analysed at once; 0: the cores this process may use
    bool stdout_color = false;  // decided by the driver before parsing
    bool stderr_color = false;
    bool stdout_terminal = false;   // file names shown there get their control bytes escaped
    bool stderr_terminal = false;   // and there too
    bool report_on_stderr = false;  // a results file goes to standard output, so the report goes to standard error
};

}  // namespace kestrivo
