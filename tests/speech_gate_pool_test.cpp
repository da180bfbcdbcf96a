// The speech gate's sessions: callers holding one at the same time hold different ones, sessions come back
// to be lent again instead of new ones opening, and every session gives the same figures bit for bit,
// also while several threads run the gate at once.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoded_audio.h"
#include "audio/wav_decoder.h"
#include "runtime/speech_gate_pool.h"
#include "support/decode_file.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

const std::string silero = std::string(KESTRIVO_BUILD_DIR) + "/silero_vad.onnx";

std::vector<float> speech_fixture() {
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    EXPECT_TRUE(test_support::decode_file_with(decode_wav, std::string(KESTRIVO_FIXTURES) + "/speech_16k.wav", 0,
                                               audio, refusal, reason))
        << reason;
    return audio.samples;
}

// The chunks' P(speech) as bits, so that equality means the same to the last bit.
std::vector<uint32_t> probability_bits(const SpeechGateModel& model, const std::vector<float>& signal) {
    std::vector<uint32_t> bits;
    std::string error;
    EXPECT_TRUE(model.speech_probabilities(
        signal,
        [&](float p) {
            uint32_t b;
            std::memcpy(&b, &p, sizeof b);
            bits.push_back(b);
        },
        error))
        << error;
    return bits;
}

TEST(SpeechGatePool, SessionsHeldAtOnceAreDistinctAndComeBackToBeLentAgain) {
    SpeechGatePool pool;
    std::string error;
    ASSERT_TRUE(pool.open(test_environment(), silero, error)) << error;
    const auto three_held = [&pool] {
        const SpeechGatePool::Lease a = pool.lend(), b = pool.lend(), c = pool.lend();
        return std::set<const SpeechGateModel*>{&a.model(), &b.model(), &c.model()};
    };
    const std::set<const SpeechGateModel*> first = three_held();
    EXPECT_EQ(first.size(), 3u);
    // All three came back: three callers again get the same three, and no fourth is opened.
    EXPECT_EQ(three_held(), first);
}

TEST(SpeechGatePool, EverySessionGivesTheSameFiguresWhileThreadsRunAtOnce) {
    SpeechGatePool pool;
    std::string error;
    ASSERT_TRUE(pool.open(test_environment(), silero, error)) << error;
    std::vector<float> signal;
    const std::vector<float> speech = speech_fixture();
    for (int i = 0; i < 8; ++i) signal.insert(signal.end(), speech.begin(), speech.end());
    const std::vector<uint32_t> alone = probability_bits(pool.lend().model(), signal);
    ASSERT_EQ(alone.size(), signal.size() / 512);

    std::vector<std::vector<uint32_t>> seen(4 * 3);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t round = 0; round < 3; ++round)
                seen[t * 3 + round] = probability_bits(pool.lend().model(), signal);
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<uint32_t>& bits : seen) EXPECT_EQ(bits, alone);
}

}  // namespace
