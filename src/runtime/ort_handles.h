/*
 * Gives each kind of runtime object a move-only owner that releases it through the function table
 * of the loaded library. A creation call writes into out(), later calls borrow the pointer with
 * get(), and the destructor releases whatever is still held. Release goes through ort(), so a
 * non-empty handle depends on the runtime having been loaded.
 */
#pragma once
// Owners for runtime handles, so that every exit path releases what it created.
#include <utility>

#include "runtime/ort_runtime.h"

namespace kestrivo {

// The release function is part of the type, so a handle stores just the pointer and two kinds of
// handle cannot be mixed up.
template <typename T, void (*Release)(T*)>
class OrtHandle {
public:
    OrtHandle() = default;
    explicit OrtHandle(T* handle) : handle_(handle) {}
    OrtHandle(const OrtHandle&) = delete;
    OrtHandle& operator=(const OrtHandle&) = delete;
    OrtHandle(OrtHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OrtHandle& operator=(OrtHandle&& other) noexcept {
        // The source is emptied before this handle releases its old object, so two owners never
        // hold the same pointer.
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    ~OrtHandle() { reset(); }

    T* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // For creation calls that write the handle through an out-parameter; releases any earlier one.
    T** out() {
        // Without this the callee would overwrite the pointer and the earlier object would leak.
        // It also means that a creation call that writes nothing leaves the handle empty.
        reset();
        return &handle_;
    }
    void reset(T* handle = nullptr) {
        // Null never reaches Release. The argument must not be the pointer already held, because
        // that one is released first.
        if (handle_) Release(handle_);
        handle_ = handle;
    }

private:
    T* handle_ = nullptr;
};

namespace ort_release {
// The table is filled at run time, so its entries cannot be template arguments; these fixed
// functions can, and they look the entry up when the release happens.
inline void env(OrtEnv* p) { ort().ReleaseEnv(p); }
inline void status(OrtStatus* p) { ort().ReleaseStatus(p); }
inline void session_options(OrtSessionOptions* p) { ort().ReleaseSessionOptions(p); }
inline void session(OrtSession* p) { ort().ReleaseSession(p); }
inline void type_info(OrtTypeInfo* p) { ort().ReleaseTypeInfo(p); }
inline void tensor_info(OrtTensorTypeAndShapeInfo* p) { ort().ReleaseTensorTypeAndShapeInfo(p); }
inline void value(OrtValue* p) { ort().ReleaseValue(p); }
inline void memory_info(OrtMemoryInfo* p) { ort().ReleaseMemoryInfo(p); }
}  // namespace ort_release

using OrtEnvHandle = OrtHandle<OrtEnv, ort_release::env>;
using OrtStatusHandle = OrtHandle<OrtStatus, ort_release::status>;
using OrtSessionOptionsHandle = OrtHandle<OrtSessionOptions, ort_release::session_options>;
using OrtSessionHandle = OrtHandle<OrtSession, ort_release::session>;
using OrtTypeInfoHandle = OrtHandle<OrtTypeInfo, ort_release::type_info>;
using OrtTensorInfoHandle = OrtHandle<OrtTensorTypeAndShapeInfo, ort_release::tensor_info>;
using OrtValueHandle = OrtHandle<OrtValue, ort_release::value>;
using OrtMemoryInfoHandle = OrtHandle<OrtMemoryInfo, ort_release::memory_info>;

}  // namespace kestrivo
