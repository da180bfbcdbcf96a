#pragma once
#include <cstddef>
#include <functional>

#include "pipeline/file_result.h"
#include "pipeline/process_file.h"

namespace kestrivo {

// The two steps of one file's analysis (Engine::prepare and Engine::finish).
struct FileWork {
    std::function<PreparedFile(size_t)> prepare;
    std::function<FileResult(PreparedFile&&)> finish;
};

// How a batch's files are analysed several at a time.
struct FileJobsPlan {
    int jobs = 1;                 // files whose detectors run at once
    bool front_end_ahead = true;  // one more worker runs the next file's front end while the detectors run
    size_t lookahead = 16;        // finished files that may wait for an earlier one before workers stop taking more
};

// Analyses files 0 .. count-1 and hands each outcome to `release` on the calling thread in file order,
// whatever the order they finish in, so that every output reads as in a run of one job; `awaiting(i)` is
// called there before it waits for file i. With `front_end_ahead`, one worker more than `jobs` runs the
// next file's front end while the detectors run; at most `jobs` files are in their detectors at once.
// A throw from either step makes that file's outcome an ERROR (guarded_analysis).
void run_file_jobs(size_t count, const FileJobsPlan& plan, const FileWork& work,
                   const std::function<void(size_t)>& awaiting,
                   const std::function<void(size_t, FileResult&&)>& release);

// Runs one analysis; an exception thrown inside it (out of memory on a huge file, a failure deep in a
// library) becomes an ERROR result with a reason instead of ending the run.
FileResult guarded_analysis(const std::function<FileResult()>& analyse);

}  // namespace kestrivo
