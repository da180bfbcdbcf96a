#include "pipeline/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/resampler_reference.h"
#include "support/white_noise.h"

using namespace kestrivo;

namespace {

using ResampleFunction = bool (*)(const std::vector<float>&, uint32_t, std::vector<float>&);

struct Implementation {
    const char* name;
    ResampleFunction resample;
};

// The shipped function can also be given a kernel source, so a lambda narrows it to the three
// arguments that ResampleFunction has.
const Implementation implementations[] = {
    {"shipped", [](const std::vector<float>& in, uint32_t rate,
                   std::vector<float>& out) { return resample_to_16k(in, rate, out); }},
    {"reference", &reference::resample_to_16k},
};

using test_support::white_noise;

// Runs over the length of a, so b must be at least as long; callers assert equal sizes first. The
// subtraction is done in double so that it adds no float rounding to the difference.
double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(static_cast<double>(a[i]) - b[i]));
    return m;
}

TEST(ResamplerKernel, ReproducesTheTabulatedValues) {
    // The columns are cutoff, half width in input samples, distance from the centre, window, sinc
    // and their product. For fc 1 and d 0.5 the sinc is sin(pi/2)/(pi/2) = 0.636620, and times the
    // window 0.998605 it gives 0.635732.
    struct Row {
        double fc, hw, d, w, s, k;
    };
    // Below a cutoff of 1 the kernel widens in proportion: 32 / fc is 88.2 input samples at 44100
    // Hz and 96 at 48000 Hz.
    const double fc441 = 16000.0 / 44100.0;
    const Row rows[] = {
        {1.0, 32.0, 0.0, 1.0, 1.0, 1.0},
        {1.0 / 3.0, 96.0, 0.0, 1.0, 1.0, 1.0},
        {fc441, 32.0 / fc441, 0.0, 1.0, 1.0, 1.0},
        {1.0, 32.0, 0.5, 0.998605, 0.636620, 0.635732},
        {1.0, 32.0, -0.5, 0.998605, 0.636620, 0.635732},
        {1.0, 32.0, 1.5, 0.987510, -0.212207, -0.209556},
        {1.0 / 3.0, 96.0, 0.5, 0.999845, 0.954930, 0.954782},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("fc " + std::to_string(row.fc) + " d " + std::to_string(row.d));
        const reference::KernelTerms t = reference::kernel_terms(row.d, row.fc, row.hw);
        EXPECT_NEAR(t.w, row.w, 5e-7);
        EXPECT_NEAR(t.s, row.s, 5e-7);
        EXPECT_NEAR(t.k, row.k, 5e-7);
    }
    // At either end of the kernel only the window's residue is left.
    for (double hw : {32.0, 96.0, 32.0 / fc441}) {
        // The half width is 32 / fc, so 32 / hw gives the cutoff back: 32 / 96 is 1/3.
        for (double sign : {-1.0, 1.0}) {
            EXPECT_NEAR(reference::kernel_terms(sign * hw, 32.0 / hw, hw).w, 0.00006, 5e-7) << hw;
        }
    }
}

TEST(Resampler, ConstantInputRingsNearTheEndsAndIsFlatInside) {
    // The end values come from taps that fall outside the input. At 48000 Hz output 0 sits on
    // input 0 and has only the centre tap and one side, (1 + 1/3) / 2 = 0.666667. At 8000 Hz the
    // last output, 399, sits at 199.5, past the last input, so half its taps are left and it gives
    // 0.5.
    struct Case {
        uint32_t rate;
        size_t n_in;
        size_t n_out;
        std::vector<float> head;
        std::vector<float> tail;
        // At 48000 Hz output 33 sits at input 99 and reaches 96 samples back, to input 3. The end
        // of the range is exclusive.
        size_t flat_from, flat_to;  // outputs whose taps all lie inside the input
    };
    const Case cases[] = {
        {48000, 600, 200, {0.666667f, 1.079651f, 0.957132f, 1.028447f}, {0.957132f, 1.079651f}, 33, 167},
        {8000, 200, 400, {1.000000f, 1.135732f, 1.000000f, 0.926176f}, {0.500000f}, 65, 335},
    };
    for (const Implementation& impl : implementations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(impl.name) + " at " + std::to_string(c.rate));
            std::vector<float> out;
            ASSERT_TRUE(impl.resample(std::vector<float>(c.n_in, 1.0f), c.rate, out));
            ASSERT_EQ(out.size(), c.n_out);
            for (size_t i = 0; i < c.head.size(); ++i) EXPECT_NEAR(out[i], c.head[i], 5e-7) << "output " << i;
            for (size_t i = 0; i < c.tail.size(); ++i) {
                // Lines the tail up with the end of the output: two values out of 200 are compared
                // with outputs 198 and 199.
                const size_t at = c.n_out - c.tail.size() + i;
                EXPECT_NEAR(out[at], c.tail[i], 5e-7) << "output " << at;
            }
            for (size_t i = c.flat_from; i < c.flat_to; ++i) EXPECT_NEAR(out[i], 1.0f, 1e-6f) << "output " << i;
        }
    }
}

// Output 2i lies exactly on input i, and with a cutoff of 1 the sinc is zero at every other whole
// distance, so only that one sample contributes.
TEST(Resampler, UpsamplingByTwoKeepsTheInputAtEvenOutputs) {
    const std::vector<float> in = white_noise(400, 7);
    std::vector<float> out;
    ASSERT_TRUE(resample_to_16k(in, 8000, out));
    ASSERT_EQ(out.size(), 800u);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[2 * i], in[i], 1e-6f) << "input " << i;
}

TEST(Resampler, OutputLengthsAndFailures) {
    struct Case {
        uint32_t rate;
        size_t n_in;
        long long n_out;  // -1: failure
    };
    // The length is n_in * 16000 / rate rounded to nearest, with halves going up: 3 samples at
    // 96000 Hz are 0.5 and give 1. A length that rounds to 0 is a failure, as for 1 sample at
    // 48000 Hz (0.33), and so is a rate of 0.
    const Case cases[] = {
        {44100, 44100, 16000}, {48000, 48001, 16000}, {8000, 1, 2},   {22050, 1, 1},  {48000, 2, 1},
        {48000, 1, -1},        {44100, 1, -1},        {0, 100, -1},   {44100, 0, -1}, {16000, 0, -1},
        {16000, 1, 1},         {96000, 3, 1},         {96000, 2, -1},
    };
    for (const Implementation& impl : implementations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(impl.name) + " at " + std::to_string(c.rate) + " with " + std::to_string(c.n_in));
            // Filled beforehand, so that a failure has to clear the vector and a success has to
            // replace its content.
            std::vector<float> out(3, 9.0f);
            const bool ok = impl.resample(std::vector<float>(c.n_in, 0.25f), c.rate, out);
            if (c.n_out < 0) {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(out.empty());
            } else {
                EXPECT_TRUE(ok);
                EXPECT_EQ(static_cast<long long>(out.size()), c.n_out);
            }
        }
    }
}

TEST(Resampler, SixteenKilohertzIsCopiedBitForBit) {
    std::vector<float> in = white_noise(1000, 3);
    // Filter arithmetic could lose the sign of this zero or flush the denormal below. A comparison
    // with == would also accept +0 for -0, hence memcmp.
    in[10] = -0.0f;
    in[11] = 1e-40f;  // denormal
    std::vector<float> out;
    ASSERT_TRUE(resample_to_16k(in, 16000, out));
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST(Resampler, EveryKernelSourceMatchesTheDirectFormulaAtEveryRate) {
    // Half a second of full-scale noise. The phase grid serves every rate, so it is held to the bound
    // at every cutoff; the exact phase table only where the ratio to 16000 has a small denominator.
    struct Case {
        uint32_t rate;
        bool small_denominator;
    };
    // 44100/16000 reduces to 441/160, so the fractional positions repeat after 160 outputs. 44099
    // and 7919 share no factor with 16000 and need all 16000 phases.
    const Case cases[] = {{8000, true},   {11025, true}, {22050, true}, {32000, true}, {44100, true},
                          {44099, false}, {48000, true}, {88200, true}, {96000, true}, {7919, false}};
    for (const Case& c : cases) {
        const std::vector<float> in = white_noise(c.rate / 2, c.rate);
        std::vector<float> direct;
        ASSERT_TRUE(reference::resample_to_16k(in, c.rate, direct));
        for (KernelSource source : {KernelSource::automatic, KernelSource::phase_grid, KernelSource::phase_table}) {
            if (source == KernelSource::phase_table && !c.small_denominator) continue;
            // The trace gives the kernel source as its enum number, since the enum has no printed
            // name here.
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, kernel source " + std::to_string(static_cast<int>(source)));
            std::vector<float> fast;
            ASSERT_TRUE(resample_to_16k(in, c.rate, fast, source));
            ASSERT_EQ(fast.size(), direct.size());
            EXPECT_LE(max_abs_diff(fast, direct), 1e-6);
        }
    }
}

TEST(Resampler, EveryRateTakesATableOnceTheSignalIsLong) {
    struct Case {
        uint32_t rate;
        size_t n_in;
        KernelSource expected;
    };
    // The long cases are one second each. Those that expect the phase table have a ratio that
    // reduces, such as 88200/16000 to 441/80; those that expect the grid have none that does. With
    // 20 or 3 samples the direct formula is expected, even at 48000 Hz, where the long signal
    // takes the table.
    const Case cases[] = {
        {44100, 44100, KernelSource::phase_table}, {48000, 48000, KernelSource::phase_table},
        {8000, 8000, KernelSource::phase_table},   {88200, 88200, KernelSource::phase_table},
        {44099, 44099, KernelSource::phase_grid},  {7919, 7919, KernelSource::phase_grid},
        {1001, 1001, KernelSource::phase_grid},    {384001, 384001, KernelSource::phase_grid},
        {47999, 47999, KernelSource::phase_grid},  {44099, 20, KernelSource::direct},
        {48000, 3, KernelSource::direct},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automatic_kernel_source(c.n_in, c.rate), c.expected) << c.rate << " Hz, " << c.n_in << " samples";
    }
}

TEST(Resampler, MatchesTheDirectFormulaFarIntoALongSignal) {
    // Far from the start the rounded position drifts from the exact one; the tap ranges must still
    // be those of the rounded position.
    for (uint32_t rate : {44100u, 48000u, 22050u, 44099u}) {
        SCOPED_TRACE(rate);
        const std::vector<float> in = white_noise(static_cast<size_t>(rate) * 30, rate + 1);
        std::vector<float> fast;
        ASSERT_TRUE(resample_to_16k(in, rate, fast));
        double worst = 0.0;
        // Thirty seconds give about 480000 outputs, of which this checks some 480. The step 997
        // shares no factor with 16000, so the checks move through the phases instead of landing on
        // the same one.
        for (long long i = 0; i < static_cast<long long>(fast.size()); i += 997) {
            worst = std::max(worst, std::fabs(static_cast<double>(fast[i]) - reference::output_at(in, rate, i)));
        }
        // The last outputs are checked one by one, because their taps run past the end of the
        // input.
        for (long long i = static_cast<long long>(fast.size()) - 300; i < static_cast<long long>(fast.size()); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(fast[i]) - reference::output_at(in, rate, i)));
        }
        EXPECT_LE(worst, 1e-6);
    }
}

TEST(Resampler, ASignalFedInPiecesGivesTheSameOutputBitForBit) {
    // Outputs are computed as their samples arrive, a block of periods at a time for the rows and one by
    // one for the formula: pieces of one sample, of odd sizes and of random sizes must change nothing,
    // whatever the announced length says, on the caller's thread or on one of the resampler's own.
    struct Case {
        uint32_t rate;
        size_t n_in;
        KernelSource source;
    };
    const Case cases[] = {
        {44100, 300000, KernelSource::automatic},  {48000, 100000, KernelSource::automatic},
        {44099, 3200000, KernelSource::automatic}, {96000, 50000, KernelSource::phase_grid},
        {22050, 30000, KernelSource::direct},      {16001, 40000, KernelSource::automatic},
        {8000, 5000, KernelSource::automatic},     {16000, 777, KernelSource::automatic},
        {48000, 2, KernelSource::automatic},
    };
    std::mt19937 gen(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.n_in) + " samples");
        const std::vector<float> in = white_noise(c.n_in, c.rate);
        StreamingResampler whole(c.source);
        whole.start(c.rate, 0);
        whole.take(in.data(), in.size());
        std::vector<float> expected;
        ASSERT_TRUE(whole.finish(expected));
        for (size_t piece : {size_t{1}, size_t{4093}, size_t{0}})
            for (int threads : {1, 4}) {
                if (piece == 1 && (c.n_in > 400000 || threads > 1)) continue;
                SCOPED_TRACE(piece == 0 ? std::string("random pieces") : "pieces of " + std::to_string(piece));
                SCOPED_TRACE(threads > 1 ? "on its own threads" : "on the caller's thread");
                std::uniform_int_distribution<size_t> size(0, 70000);
                StreamingResampler pieces(c.source, threads);
                pieces.start(c.rate, c.n_in / 3);
                for (size_t at = 0; at < in.size();) {
                    const size_t n = std::min(piece == 0 ? size(gen) : piece, in.size() - at);
                    pieces.take(in.data() + at, n);
                    at += n;
                }
                std::vector<float> got;
                ASSERT_TRUE(pieces.finish(got));
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size() * sizeof(float)), 0);
            }
    }
}

TEST(Resampler, NothingToConvertGivesNoOutput) {
    struct Case {
        uint32_t rate;
        size_t n_in;
    };
    for (const Case c : {Case{0, 100}, Case{48000, 1}, Case{44100, 0}, Case{16000, 0}}) {
        SCOPED_TRACE(c.rate);
        const std::vector<float> in = white_noise(c.n_in, 9);
        std::vector<float> out{1.0f};
        EXPECT_FALSE(resample_to_16k(in, c.rate, out));
        EXPECT_TRUE(out.empty());
        for (int threads : {1, 4}) {
            StreamingResampler stream(KernelSource::automatic, threads);
            stream.start(c.rate, c.n_in);
            stream.take(in.data(), in.size());
            out = {1.0f};
            EXPECT_FALSE(stream.finish(out));
            EXPECT_TRUE(out.empty());
        }
    }
    // A decoder that gives up halfway leaves a resampler that is never finished; it must still stop.
    const std::vector<float> in = white_noise(1000000, 4);
    StreamingResampler abandoned(KernelSource::automatic, 4);
    abandoned.start(44100, 0);
    for (size_t at = 0; at < in.size(); at += 8192)
        abandoned.take(in.data() + at, std::min<size_t>(8192, in.size() - at));
}

}  // namespace
