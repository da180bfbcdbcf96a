#include "report/console_report.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/figure_text.h"
#include "report/terminal_text.h"

namespace kestrivo {

namespace {

// The detailed block lists this many segment scores at most.
constexpr size_t max_segment_scores_shown = 32;

std::string speech_suffix(const FileResult& r) {
    if (!r.vad_ran) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "  [speech %.2fs %.0f%%]", r.speech_s, 100.0 * r.speech_ratio);
    return text;
}

const char* dump_suffix(const FileResult& r) { return r.dumped ? "  [dumped]" : ""; }

std::string notice_suffix(const FileResult& r) { return r.notice.empty() ? std::string() : "  [notice: " + r.notice + "]"; }

// A length at 16 kHz in seconds, exact: one decimal when that says it all (4.0), else every digit (4.0375).
std::string seconds_16k(uint64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", static_cast<double>(samples) / 16000.0);
    std::string s = text;
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

struct VerdictFigures {
    std::string score;
    std::string threshold;
};

// P(fake) with four decimals and the threshold with two, unless rounding makes them contradict the
// verdict (REAL at "P(fake)=0.5000 (threshold 0.50)"); then both with the decimals that show it.
VerdictFigures verdict_figures(const FileResult& r, double threshold) {
    VerdictFigures f{fixed_figure(r.p_fake, 4), fixed_figure(threshold, 2)};
    const double score_read = std::strtod(f.score.c_str(), nullptr), threshold_read = std::strtod(f.threshold.c_str(), nullptr);
    if (r.status == Status::ai && !(score_read >= threshold_read)) {
        f.threshold = fixed_figure(threshold, 4);  // the same decimals: rounding keeps the order
    } else if (r.status == Status::real && !(score_read < threshold_read) && r.p_fake < threshold) {
        strict_figures(r.p_fake, threshold, 4, f.score, f.threshold);
    }
    return f;
}

}  // namespace

void print_file_line(std::FILE* out, const std::string& name, const FileResult& r) {
    const char* n = name.c_str();
    switch (r.status) {
        case Status::no_speech:
        case Status::too_short:
            std::fprintf(out, "%-40s : %s  (%s)%s\n", n, status_word(r.status), r.reason.c_str(), dump_suffix(r));
            return;
        case Status::too_long: std::fprintf(out, "%-40s : TOO_LONG  (%s)\n", n, r.reason.c_str()); return;
        case Status::ai:
        case Status::real:
            std::fprintf(out, "%-40s : %-4s  P(fake)=%.3f   [16k mono %.2fs, %zu win]%s%s%s\n", n,
                         status_word(r.status), r.p_fake, r.out_seconds, static_cast<size_t>(r.windows),
                         speech_suffix(r).c_str(), dump_suffix(r), notice_suffix(r).c_str());
            return;
        case Status::preproc:
        case Status::unsupported:
        case Status::unreadable:
        case Status::error:  // failures have their own line (print_file_failure)
            std::fprintf(out, "%-40s : %u Hz %uch %.2fs -> 16k mono %.2fs, %zu win%s%s\n", n, r.src_sr,
                         static_cast<unsigned>(r.src_channels), r.src_seconds, r.out_seconds,
                         static_cast<size_t>(r.windows), speech_suffix(r).c_str(), dump_suffix(r));
            return;
    }
}

void print_file_details(std::FILE* out, const std::string& name, const FileResult& r, const AnalysisSettings& settings,
                        bool terminal) {
    if (r.status == Status::too_long) {
        std::fprintf(out, "File        : %s\n  TOO_LONG  : %s\n", name.c_str(), r.reason.c_str());
        return;
    }
    std::fprintf(out, "File        : %s\n  source    : %u Hz, %u ch, %.3f s\n  resampled : %u Hz mono, %.3f s\n",
                 name.c_str(), r.src_sr, static_cast<unsigned>(r.src_channels), r.src_seconds, 16000u, r.out_seconds);
    if (r.native_length) {
        std::fprintf(out,
                     "  engine    : native-length (dynamic input; non-overlapping segments)\n"
                     "  framing   : %zu native segment(s)\n",
                     static_cast<size_t>(r.windows));
    } else {
        std::fprintf(out, "  framing   : %zu window(s) of %zu samples (%s s), hop %zu (%s s)%s\n",
                     static_cast<size_t>(r.windows), static_cast<size_t>(r.window_samples),
                     seconds_16k(r.window_samples).c_str(), static_cast<size_t>(r.hop_samples),
                     seconds_16k(r.hop_samples).c_str(), r.loop_padded ? "  [loop-padded]" : "");
    }
    if (r.normalized)
        std::fprintf(out, "  norm w0   : mean %+.2e, std %.5f  (target ~0 / ~1)\n", r.norm_w0_mean, r.norm_w0_std);
    else
        std::fprintf(out,
                     "  norm w0   : off (the model's sidecar sets do_normalize false; windows go in as resampled)\n");
    if (r.vad_ran) {
        std::fprintf(out, "  vad       : speech %.2f s / %.2f s (%.0f%%), %zu/%zu chunks >= %.2f\n", r.speech_s,
                     r.out_seconds, 100.0 * r.speech_ratio, static_cast<size_t>(r.vad_speech_chunks),
                     static_cast<size_t>(r.vad_chunks), static_cast<double>(settings.vad_threshold));
        if (r.vad_p_head_count > 0) {
            std::fprintf(out, "  vad p0-%zu  :", static_cast<size_t>(r.vad_p_head_count - 1));
            for (uint64_t i = 0; i < r.vad_p_head_count; ++i)
                std::fprintf(out, " %.4f", static_cast<double>(r.vad_p_head[i]));
            std::fprintf(out, "\n");
        }
    }
    if (r.native_length && !r.window_scores.empty()) {
        const size_t shown = std::min(r.window_scores.size(), max_segment_scores_shown);
        std::fprintf(out, "  seg P(fake):");
        for (size_t k = 0; k < shown; ++k) std::fprintf(out, " %.4f", static_cast<double>(r.window_scores[k].p_fake));
        if (shown < r.windows) std::fprintf(out, " ... (+%zu more)", static_cast<size_t>(r.windows - shown));
        std::fprintf(out, "\n");
    }
    if (r.status == Status::no_speech || r.status == Status::too_short) {
        std::fprintf(out, "  verdict   : %s  (%s; detector not run)\n", status_word(r.status), r.reason.c_str());
    } else if (is_scored(r.status)) {
        const VerdictFigures figures = verdict_figures(r, static_cast<double>(settings.threshold));
        std::fprintf(out, "  verdict   : %s   P(fake)=%s  (threshold %s, MAX over %zu %s)\n", status_word(r.status),
                     figures.score.c_str(), figures.threshold.c_str(), static_cast<size_t>(r.windows),
                     r.native_length ? "segment(s)" : "window(s)");
    }
    if (!r.notice.empty()) std::fprintf(out, "  notice    : %s\n", r.notice.c_str());
    if (r.dumped) std::fprintf(out, "  dump      : %s\n", console_name(r.dump_path, terminal).c_str());
}

void print_file_failure(std::FILE* out, const std::string& name, const FileResult& r) {
    std::fprintf(out, "%-40s : %s  (%s)\n", name.c_str(), status_word(r.status), r.reason.c_str());
}

}  // namespace kestrivo
