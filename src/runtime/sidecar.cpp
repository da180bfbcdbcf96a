#include "runtime/sidecar.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/paths.h"
#include "platform/whole_file.h"

namespace kestrivo {

// "models/net.onnx" gives "models/net.json"; a path without an extension just gets ".json" added.
std::string sidecar_beside_model(const std::string& model_path) {
    const size_t dot = extension_dot(model_path);
    return (dot == std::string::npos ? model_path : model_path.substr(0, dot)) + ".json";
}

SidecarChoice select_sidecar(const std::string& model_path, const std::string& sidecar_option,
                             const std::string& fallback_directory) {
    // The named path is taken without testing that it exists, so a mistyped option shows up as a
    // failed read and not as a silent switch to another file.
    if (!sidecar_option.empty()) return {sidecar_option, false, true};
    std::string beside = sidecar_beside_model(model_path);
    if (path_exists(beside) && !is_directory(beside)) return {beside, false};
    return {join_path(fallback_directory, default_sidecar_file), true};
}

namespace {

// The value of the first textual occurrence of "key": it starts after the next colon and the blanks that
// follow it. False when the quoted key or a colon after it is missing. No JSON structure is parsed.
bool find_value(const std::string& text, const char* key, const char*& value) {
    // Both quotes belong to the search text, so "threshold" does not match inside a longer key
    // such as "threshold_low".
    const std::string quoted = std::string("\"") + key + "\"";
    size_t at = text.find(quoted);
    if (at == std::string::npos) return false;
    at = text.find(':', at + quoted.size());
    if (at == std::string::npos) return false;
    at = text.find_first_not_of("\t\n\r ", at + 1);
    // `value` points into `text` and is valid only while that string is unchanged. A key with
    // nothing after its colon gives an empty value but still counts as found.
    value = at == std::string::npos ? "" : text.c_str() + at;
    return true;
}

// A value beyond the float range becomes an infinity rather than an undefined conversion.
float to_float(const char* s) {
    const double v = std::strtod(s, nullptr);
    // NaN fails both comparisons and passes through the cast as NaN, to be caught by the later
    // checks.
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return static_cast<float>(v);
}

// A number or NaN: a value that is not one must never pass for 0 (a threshold of 0 calls every file AI).
double to_number(const char* s) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod leaves `end` at the start when it converts nothing, as with null or a number in
    // quotes, and the NaN then fails the range checks.
    return end == s ? NAN : v;
}

// Reads leading digits only: "16000.7" gives 16000 and "1e3" gives 1. Text without a number gives
// 0, and strtoll itself saturates, so huge values end at the int32 limits.
int32_t to_int32(const char* s) {
    const long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

bool read_sidecar(const std::string& path, DetectorWiring& model, unsigned& mask, std::string& error_text) {
    mask = 0;
    std::string text;
    if (!read_named_file(path, max_sidecar_bytes, text, error_text)) return false;

    const char* v = nullptr;
    if (find_value(text, "do_normalize", v)) model.do_normalize = std::string_view(v).substr(0, 4) == "true";
    if (find_value(text, "norm_eps", v)) {
        model.norm_eps = to_float(v);
        mask |= sidecar_norm_eps;
    }
    if (find_value(text, "label_index_real", v)) {
        model.label_index_real = to_int32(v);
        mask |= sidecar_label_index_real;
    }
    if (find_value(text, "label_index_fake", v)) {
        model.label_index_fake = to_int32(v);
        mask |= sidecar_label_index_fake;
    }
    if (find_value(text, "window_seconds", v)) {
        model.window_seconds = std::strtod(v, nullptr);
        mask |= sidecar_window_seconds;
    }
    if (find_value(text, "min_segment_seconds", v)) {
        model.min_segment_seconds = std::strtod(v, nullptr);
        mask |= sidecar_min_segment_seconds;
    }
    if (find_value(text, "min_input_samples", v)) {
        model.min_input_samples = to_int32(v);
        mask |= sidecar_min_input_samples;
    }
    if (find_value(text, "threshold", v)) {
        model.has_threshold = true;
        model.threshold = static_cast<float>(std::clamp(to_number(v), -2.0, 2.0));  // NaN stays NaN
    }
    if (find_value(text, "calibration_scale", v)) {
        model.calibrated = true;
        model.calibration_scale = to_number(v);
    }
    if (find_value(text, "calibration_bias", v)) {
        model.calibrated = true;
        model.calibration_bias = to_number(v);
    }
    if (find_value(text, "unreliable_source_rate_hz", v)) model.unreliable_source_rate_hz = to_number(v);
    if (find_value(text, "file_score", v)) {
        const std::string_view value(v);
        model.file_score = value.starts_with("\"max\"")    ? DetectorWiring::FileScore::max
                           : value.starts_with("\"mean\"") ? DetectorWiring::FileScore::mean
                                                           : DetectorWiring::FileScore::unknown;
    }
    return true;
}

namespace {

// Each window is divided by sqrt(variance + norm_eps): an infinite, zero or negative epsilon (or one
// that only became infinite as a float) turns every window into zeros or NaN, and every file gets the
// same meaningless score.
bool check_norm_eps(const DetectorWiring& model, const std::string& sidecar_path, std::string& error_text) {
    // The test is on the stored float, so it also catches values lost in the conversion: 1e-50 has
    // become 0 and 1e39 infinity.
    if (std::isfinite(model.norm_eps) && model.norm_eps > 0) return true;
    char text[160];
    std::snprintf(text, sizeof text, "sidecar norm_eps %g is unusable (need a finite value > 0 within float range) - ",
                  static_cast<double>(model.norm_eps));
    error_text = text + std::string("every window would normalise to zeros or NaN (") + sidecar_path + ")";
    return false;
}

// Segments shorter than the model's input floor would all be refused by the model.
bool check_segment_floor(const DetectorWiring& model, const std::string& sidecar_path, std::string& error_text) {
    const uint64_t window = seconds_to_samples_16k(model.window_seconds);
    // With min_input_samples 64000, a window of 4 s gives exactly 64000 samples and passes, while
    // 3.9 s gives 62400 and is refused. The cast relies on the earlier check that the floor is at
    // least 1, as a negative value would turn into a huge one.
    if (window >= static_cast<uint64_t>(model.min_input_samples)) return true;
    char text[200];
    std::snprintf(text, sizeof text,
                  "dynamic-input sidecar window_seconds %g gives %llu-sample segments, fewer than min_input_samples "
                  "%lld - every segment would be too short for the model (",
                  model.window_seconds, static_cast<unsigned long long>(window),
                  static_cast<long long>(model.min_input_samples));
    error_text = text + sidecar_path + ")";
    return false;
}

// The keys that change how a score is read: a threshold outside [0, 1] or a calibration that is not a
// finite increasing map would turn verdicts around without a word.
bool check_reading_keys(const DetectorWiring& model, const std::string& sidecar_path, std::string& error_text) {
    char text[200] = "";
    if (model.has_threshold && !(model.threshold >= 0.0f && model.threshold <= 1.0f))
        std::snprintf(text, sizeof text, "sidecar threshold %g is unusable (need a number in [0, 1])",
                      static_cast<double>(model.threshold));
    else if (model.calibrated && !(std::isfinite(model.calibration_scale) && model.calibration_scale > 0 &&
                                   std::isfinite(model.calibration_bias)))
        std::snprintf(text, sizeof text,
                      "sidecar calibration (scale %g, bias %g) is unusable (need a finite scale > 0 and a finite bias)",
                      model.calibration_scale, model.calibration_bias);
    else if (!(std::isfinite(model.unreliable_source_rate_hz) && model.unreliable_source_rate_hz >= 0))
        std::snprintf(text, sizeof text, "sidecar unreliable_source_rate_hz %g is unusable (need a number >= 0)",
                      model.unreliable_source_rate_hz);
    else if (model.file_score == DetectorWiring::FileScore::unknown)
        std::snprintf(text, sizeof text, "sidecar file_score is unusable (need \"max\" or \"mean\")");
    if (text[0] == '\0') return true;
    error_text = text + std::string(" (") + sidecar_path + ")";
    return false;
}

}  // namespace

// The checks run from origin to content: whose sidecar it is, whether it was read, whether it is
// complete, then whether its values fit. Each one relies on those before it, since values are
// worth judging only once every required key is known to come from the file.
bool apply_sidecar_rules(const DetectorWiring& model, bool read_ok, unsigned mask, const std::string& sidecar_path,
                         bool is_fallback, const std::string& model_path, std::string& error_text) {
    // For a static model `read_ok` and `mask` are not consulted: an absent or partial sidecar is
    // accepted as long as the resulting wiring passes both checks.
    if (!model.is_dynamic)
        return check_norm_eps(model, sidecar_path, error_text) && check_reading_keys(model, sidecar_path, error_text);
    if (is_fallback) {
        error_text = "dynamic-input model requires its OWN sidecar (" + sidecar_beside_model(model_path) +
                     "); refusing to fall back to the static default (" + sidecar_path +
                     ") - inheriting its eps/polarity/windowing would silently corrupt verdicts.";
        return false;
    }
    if (!read_ok) {
        error_text =
            "dynamic-input model requires a sidecar pinning its wiring (norm_eps, "
            "label_index_real/fake, window_seconds, min_segment_seconds, min_input_samples). "
            "Expected " +
            sidecar_path + " - pass --sidecar or place it beside the model. Refusing to guess polarity/eps/windowing.";
        return false;
    }
    // Masking first ignores bits outside the six. A mask of 61 lacks bit 2, so the message names
    // label_index_real.
    if ((mask & sidecar_all_keys) != sidecar_all_keys) {
        static const struct {
            unsigned bit;
            const char* name;
        } keys[] = {
            {sidecar_norm_eps, "norm_eps"},
            {sidecar_label_index_real, "label_index_real"},
            {sidecar_label_index_fake, "label_index_fake"},
            {sidecar_window_seconds, "window_seconds"},
            {sidecar_min_segment_seconds, "min_segment_seconds"},
            {sidecar_min_input_samples, "min_input_samples"},
        };
        std::string missing;
        // Collects every missing name, so one run tells the user all the keys to add.
        for (const auto& key : keys) {
            if (mask & key.bit) continue;
            if (!missing.empty()) missing += ", ";
            missing += key.name;
        }
        error_text = "dynamic-input model sidecar is missing required key(s): " + missing + " (" + sidecar_path +
                     "). Refusing to guess.";
        return false;
    }
    // The negated comparisons also refuse NaN. An infinite norm_eps passes here and is stopped by
    // check_norm_eps below.
    if (!(model.norm_eps > 0) || !(model.window_seconds > 0) || !(model.min_segment_seconds >= 0) ||
        model.min_input_samples < 1) {
        error_text =
            "dynamic-input sidecar values out of range (need norm_eps > 0, window_seconds > 0, "
            "min_segment_seconds >= 0, min_input_samples >= 1)";
        return false;
    }
    // Segments of 0 samples would never advance the planner.
    if (seconds_to_samples_16k(model.window_seconds) == 0) {
        error_text =
            "dynamic-input sidecar window_seconds rounds to 0 samples at 16 kHz "
            "(need window_seconds >= 1/32000 s)";
        return false;
    }
    // The segment check comes after the range tests because it needs a positive min_input_samples.
    // The && order decides which message is reported when several values are bad.
    return check_norm_eps(model, sidecar_path, error_text) && check_segment_floor(model, sidecar_path, error_text) &&
           check_reading_keys(model, sidecar_path, error_text);
}

uint64_t seconds_to_samples_16k(double seconds) {
    // 1/32000 s is 0.5 samples and rounds up to 1, whereas 0.00003 s is 0.48 and rounds to 0.
    const double samples = std::round(seconds * 16000.0);
    // Written as a negation so that NaN, which fails the comparison, also returns 0.
    if (!(samples > 0)) return 0;
    // As a double this literal is 2^64, the first value that no longer fits; converting it or
    // anything larger would be undefined.
    if (samples >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(samples);
}

}  // namespace kestrivo
