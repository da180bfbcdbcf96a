#pragma once

namespace kestrivo {

// What the analysis of one file depends on, besides the models: the run's options that reach the
// pipeline and the per-file reports.
struct AnalysisSettings {
    float threshold = 0.50f;       // P(fake) at or above it is AI
    float vad_threshold = 0.50f;   // a chunk's P(speech) at or above it counts as speech
    double vad_min_speech = 0.50;  // less speech than this (seconds) is NO_SPEECH
    double max_seconds = 3600.0;   // longer sources are TOO_LONG; 0: the frame budget alone
    bool dump = false;             // write the 16 kHz signal beside each input
    // Threads one file's decoding and resampling may use, the caller's among them: the detector's thread
    // count, so that N files at once on N cores run one thread each. 0: the cores this process may use.
    int front_end_threads = 0;
    // Windows per detector run, for models with a free batch axis. One by default: on a CPU, batching the
    // AASIST-sized models we ship was slower per window and multiplied the runtime's working memory.
    int window_batch = 1;
};

}  // namespace kestrivo
