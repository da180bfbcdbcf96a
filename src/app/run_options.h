#pragma once
#include <string>

#include "app/shard.h"

// Every option after parsing. Filled once at start-up, read-only afterwards.
struct RunOptions {
    std::string input_path;
    std::string model_path;
    std::string sidecar_path;
    bool preproc = false;
    float threshold = 0.50f;
    int gpu_index = 0;
    bool cpu_only = false;
    bool no_vad = false;
    std::string vad_model_path;
    float vad_threshold = 0.50f;
    double vad_min_speech = 0.50;
    double max_seconds = 3600.0;
    bool details = false;
    bool recursive = false;
    bool dump = false;
    std::string csv_path;
    std::string resume_path;
    std::string jsonl_path;
    std::string html_path;
    ShardChoice shard;           // count 0: no --shard, every file
    int intra_op_threads = 0;  // 0: the runtime's default
    bool stdout_color = false;  // decided by the driver before parsing
    bool stderr_color = false;
    bool stdout_terminal = false;  // file names shown there get their control bytes escaped
};
