#include "platform/cancellation.h"

namespace kestrivo {

namespace {

thread_local const std::atomic<bool>* current = nullptr;

}  // namespace

CancelScope::CancelScope(const std::atomic<bool>& cancelled) : outer_(current) { current = &cancelled; }

CancelScope::~CancelScope() { current = outer_; }

bool work_cancelled() { return current != nullptr && current->load(std::memory_order_relaxed); }

}  // namespace kestrivo
