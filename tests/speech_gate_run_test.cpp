#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "audio/decoded_audio.h"
#include "audio/wav_decoder.h"
#include "pipeline/speech_gate_run.h"
#include "pipeline/speech_rule.h"
#include "support/decode_file.h"
#include "support/runtime_fixtures.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

// EXPECT_TRUE is used because ASSERT_TRUE cannot leave a function that returns a value. After a
// failure the caller still gets the model, unopened, and its own checks run on it.
SpeechGateModel open_fixture(const std::string& name) {
    SpeechGateModel model;
    std::string error;
    EXPECT_TRUE(model.open(test_environment(), model_fixture("vad/" + name + ".onnx"), error)) << name << ": " << error;
    return model;
}

// Sample i holds (i mod 1000) / 1024: every value, and every sum of up to 576 of them, is exact in float.
std::vector<float> ramp(size_t n) {
    std::vector<float> s(n);
    // The largest sum has a numerator of at most 576 * 999 = 575424, well below 2^24, and dividing
    // by 1024 only changes the exponent. This is why the tests can compare with == and need no
    // tolerance.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i % 1000) / 1024.0f;
    return s;
}

float ramp_sum(const std::vector<float>& s, int64_t from, int64_t to) {  // [from, to), zeros before 0
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) sum += i < 0 ? 0.0 : s[static_cast<size_t>(i)];
    return static_cast<float>(sum);
}

std::vector<float> probabilities(const SpeechGateModel& model, const std::vector<float>& signal) {
    std::vector<float> p;
    std::string error;
    // The model hands over one value per chunk through the callback, in chunk order, so p[c]
    // belongs to chunk c.
    EXPECT_TRUE(model.speech_probabilities(
        signal, [&p](float v) { p.push_back(v); }, error))
        << error;
    return p;
}

}  // namespace

TEST(SpeechGateRun, FeedsEachChunkAfterThePreviousChunksLast64SamplesAndCarriesTheState) {
    const SpeechGateModel context = open_fixture("context_sum");  // P = sum of the 64 context values
    const SpeechGateModel chunk = open_fixture("chunk_sum");      // P = sum of the 512 chunk values
    const SpeechGateModel state = open_fixture("state_count");    // P = mean(state); stateN = state + 1
    // The lengths sit around chunk borders: 511 gives 0 chunks, 512 gives 1, 1535 gives 2, 1536
    // gives 3, and 5000 gives 9 with 392 samples left over.
    for (size_t n : {size_t{511}, size_t{512}, size_t{1535}, size_t{1536}, size_t{5000}}) {
        const std::vector<float> s = ramp(n);
        const size_t chunks = n / 512;  // the last n mod 512 samples are never examined
        const std::vector<float> pc = probabilities(context, s), pk = probabilities(chunk, s),
                                 ps = probabilities(state, s);
        ASSERT_EQ(pc.size(), chunks);
        ASSERT_EQ(pk.size(), chunks);
        ASSERT_EQ(ps.size(), chunks);
        for (size_t c = 0; c < chunks; ++c) {
            // Signed on purpose: for chunk 0 the context starts at -64, which would wrap in
            // size_t. ramp_sum counts those positions as zeros.
            const int64_t start = static_cast<int64_t>(512 * c);
            EXPECT_EQ(pc[c], ramp_sum(s, start - 64, start)) << "n " << n << " chunk " << c;  // 64 zeros first
            EXPECT_EQ(pk[c], ramp_sum(s, start, start + 512)) << "n " << n << " chunk " << c;
            // The state starts at zero and each run adds 1 to it, so its mean equals c only if all
            // of it is passed on from chunk to chunk.
            EXPECT_EQ(ps[c], static_cast<float>(c)) << "n " << n << " chunk " << c;  // all 256 values carried
        }
    }
}

TEST(SpeechGateRun, CountsChunksAtOrAboveTheThresholdAndKeepsTheFirstSix) {
    const SpeechGateModel state = open_fixture("state_count");  // chunk c has P = c
    const struct {
        size_t samples;
        float threshold;
        uint64_t chunks, speech;
        double speech_s;
        uint64_t head_count;
    } cases[] = {
        {511, 0.0f, 0, 0, 0.0, 0},        // no chunk at all
        {512, 0.0f, 1, 1, 0.032, 1},      // P = 0 reaches a threshold of 0
        {1535, 1.0f, 2, 1, 0.032, 2},     // P equal to the threshold counts
        {4 * 512, 2.5f, 4, 1, 0.032, 4},  // only chunk 3
        {100 * 512, 84.0f, 100, 16, 0.512, 6},
        {100 * 512, 85.0f, 100, 15, 0.48, 6},
        {104 * 512, 0.0f, 104, 104, 3.328, 6},  // not 0.032 * 104 = 3.3280000000000003
    };
    for (const auto& c : cases) {
        FileResult r;
        std::string error;
        ASSERT_TRUE(run_speech_gate(ramp(c.samples), state, c.threshold, r, error)) << error;
        EXPECT_TRUE(r.vad_ran);
        EXPECT_EQ(r.vad_chunks, c.chunks) << c.samples;
        EXPECT_EQ(r.vad_speech_chunks, c.speech) << c.samples << " @" << c.threshold;
        // The nearest double to the seconds of speech, as samples over the rate give it.
        EXPECT_EQ(r.speech_s, c.speech_s);
        EXPECT_DOUBLE_EQ(r.speech_ratio, c.chunks ? double(c.speech) / double(c.chunks) : 0.0);
        ASSERT_EQ(r.vad_p_head_count, c.head_count);
        for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(r.vad_p_head[i], i < c.head_count ? float(i) : 0.0f);
    }
}

TEST(SpeechGateRun, ANaNProbabilityIsNotSpeech) {
    const SpeechGateModel context = open_fixture("context_sum");
    std::vector<float> s = ramp(4 * 512);
    // Chunk 1's context is samples 448 to 511, so its sum is NaN. Chunk 0's context is the 64
    // zeros before the signal, which gives P = 0 and counts at a threshold of 0. With chunks 2 and
    // 3 that makes 3 speech chunks.
    s[500] = std::numeric_limits<float>::quiet_NaN();  // in chunk 0 and in chunk 1's context
    FileResult r;
    std::string error;
    ASSERT_TRUE(run_speech_gate(s, context, 0.0f, r, error)) << error;
    EXPECT_EQ(r.vad_speech_chunks, 3u);
    EXPECT_TRUE(std::isnan(r.vad_p_head[1]));
}

TEST(SpeechGateRun, AFailingOrUndersizedOutputFailsTheRunAndLeavesTheFigures) {
    const struct {
        const char* model;
        std::string error;
    } cases[] = {
        {"fails_at_run", "VAD Run: "},
        {"empty_output", "VAD 'output' holds 0 value(s), fewer than 1"},
        {"short_state", "VAD 'stateN' holds 128 value(s), fewer than 256"},
        {"int_output", "VAD 'output' is not a float tensor"},
    };
    for (const auto& c : cases) {
        const SpeechGateModel model = open_fixture(c.model);
        FileResult r;
        std::string error;
        EXPECT_FALSE(run_speech_gate(ramp(2048), model, 0.5f, r, error)) << c.model;
        // Compares only as many characters as the case gives, since the runtime's own text follows
        // "VAD Run: ".
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.model << ": " << error;
        // A failed run must not leave half-filled figures: the result still looks as if no gate
        // had run.
        EXPECT_FALSE(r.vad_ran);
        EXPECT_EQ(r.vad_chunks, 0u);
        EXPECT_EQ(r.vad_p_head_count, 0u);
    }
}

// The expected values come from tools/vad_reference.mjs: the same model run through onnxruntime-node.
TEST(SpeechGateRun, MatchesTheIndependentReferenceOnSpeech) {
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason, error;
    ASSERT_TRUE(test_support::decode_file_with(decode_wav, std::string(KESTRIVO_FIXTURES) + "/speech_16k.wav", 0, audio, refusal, reason)) << reason;
    ASSERT_EQ(audio.sample_rate, 16000u);
    std::vector<float> expected;
    std::ifstream in(std::string(KESTRIVO_FIXTURES) + "/speech_16k.vad_expected.txt");
    // One probability per line; blank lines and lines starting with # are skipped, as stof would
    // throw on them.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') expected.push_back(std::stof(line));
    // Catches a recording and a reference file that no longer belong together before any value is
    // compared.
    ASSERT_EQ(expected.size(), audio.samples.size() / 512);

    SpeechGateModel model;
    ASSERT_TRUE(model.open(test_environment(), std::string(KESTRIVO_BUILD_DIR) + "/silero_vad.onnx", error)) << error;
    const std::vector<float> p = probabilities(model, audio.samples);
    ASSERT_EQ(p.size(), expected.size());
    // The tolerance allows for small floating-point differences between two separate runs of the
    // model.
    for (size_t c = 0; c < p.size(); ++c) EXPECT_NEAR(p[c], expected[c], 1e-5) << "chunk " << c;
}

TEST(SpeechRule, FilesBelowTheMinimumEndAsNoSpeech) {
    // 16 chunks are 0.512 s and pass a minimum of 0.50, while 15 are 0.48 s and do not. A file
    // without any chunk counts as 0 s of speech and is refused, unless the gate never ran.
    const struct {
        bool ran;
        uint64_t speech, chunks;
        double min;
        const char* reason;  // null: the file goes on to the detector
    } cases[] = {
        {true, 16, 100, 0.50, nullptr},
        {true, 15, 100, 0.50, "speech 0.48s < 0.50s min (15/100 chunks)"},
        {true, 16, 100, 0.032 * 16, nullptr},  // exactly the minimum is scored
        {true, 0, 0, 0.50, "speech 0.00s < 0.50s min (0/0 chunks)"},
        {true, 0, 62, 0.0, nullptr},   // a minimum of 0 refuses nothing
        {false, 0, 0, 0.50, nullptr},  // no gate, no rule
    };
    for (const auto& c : cases) {
        FileResult r;
        r.vad_ran = c.ran;
        r.vad_speech_chunks = c.speech;
        r.vad_chunks = c.chunks;
        // The same product as the 0.032 * 16 in the table, so both sides hold the same double and
        // the case really meets the minimum exactly.
        r.speech_s = 0.032 * static_cast<double>(c.speech);
        EXPECT_EQ(apply_speech_rule(r, c.min), c.reason != nullptr) << c.speech << " " << c.min;
        if (c.reason) {
            // A file without speech still counts as processed, unlike one that failed.
            EXPECT_TRUE(is_processed(r.status));
            EXPECT_EQ(r.status, Status::no_speech);
            EXPECT_EQ(r.reason, c.reason);
        } else {
            // A new FileResult starts out as error, so seeing that value again shows the rule did
            // not set a status.
            EXPECT_EQ(r.status, Status::error);  // untouched
        }
    }
}
