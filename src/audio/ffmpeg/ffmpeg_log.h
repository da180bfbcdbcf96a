#pragma once
#include <string>

namespace kestrivo {

// FFmpeg's logging, process-wide: nothing reaches standard error; each thread keeps the last error
// message the libraries gave it, for a reason. Safe to call from any thread, any number of times.
void keep_ffmpeg_log_quiet();

// Forgets this thread's last message.
void clear_ffmpeg_message();

// This thread's last error message from the libraries, on one line; empty when there was none.
std::string last_ffmpeg_message();

}  // namespace kestrivo
