#pragma once

namespace kestrivo {

// SIGTERM and SIGINT for a long-running process that ends gracefully. POSIX only: the service that uses
// them is not built for Windows.

// Blocks both signals (and ignores SIGPIPE, so a closed peer is an error return, not a kill) in the
// calling thread and every thread it starts afterwards: call it before starting any.
void block_termination_signals();

// Waits until one of them arrives (they must be blocked) and returns its number.
int wait_for_termination_signal();

}  // namespace kestrivo
