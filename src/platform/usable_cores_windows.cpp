#include "platform/usable_cores.h"

#include <windows.h>

namespace kestrivo {

int usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int usable = 0;
        for (; process != 0; process &= process - 1) ++usable;
        return usable;
    }
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace kestrivo
