#include "platform/usable_cores.h"

#include <windows.h>

#include <bitset>

namespace kestrivo {

int usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    return 1;
}

}  // namespace kestrivo
