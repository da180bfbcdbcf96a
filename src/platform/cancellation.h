#pragma once
#include <atomic>

namespace kestrivo {

// A caller's wish that the work on its own thread stop early: the long loops of one file's analysis
// (the speech gate's chunks, the detector's windows) look at it once per step. A scope sets it for the
// thread it is made on; without one nothing is ever cancelled.
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>& cancelled);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

bool work_cancelled();

// The reason a step gives when it stops for it.
inline constexpr char cancelled_text[] = "cancelled before the analysis ended";

}  // namespace kestrivo
