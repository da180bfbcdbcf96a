#pragma once

namespace kestrivo {

// The processors this process may run on (its affinity), at least 1.
int usable_cores();

}  // namespace kestrivo
