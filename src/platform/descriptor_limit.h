#pragma once
#include <string>

namespace kestrivo {

// The process's limit on open files. POSIX only: the service that uses it is not built for Windows.

// Raises the soft limit to the hard one (a unit's default soft limit of 1,024 is too few for a service
// holding connections and uploads) and returns the soft limit in force afterwards; 0 when unknown.
long long raise_descriptor_limit();

}  // namespace kestrivo
