#include <gtest/gtest.h>

#include "report/evaluation.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

std::vector<LabelledScore> scores(std::vector<double> real, std::vector<double> fake) {
    std::vector<LabelledScore> all;
    for (double s : real) all.push_back({Label::real, s});
    for (double s : fake) all.push_back({Label::fake, s});
    return all;
}

Evaluation evaluate(std::vector<double> real, std::vector<double> fake, double threshold = 0.5) {
    const std::vector<LabelledScore> all = scores(real, fake);
    std::vector<bool> called_ai;
    for (const LabelledScore& s : all) called_ai.push_back(s.score >= threshold);
    return evaluate_scores(all, called_ai, 0);
}

}  // namespace

TEST(Evaluation, LabelsComeFromTheNearestLabelledFolder) {
    const struct {
        const char* path;
        Label label;
    } cases[] = {
        {"corpus/real/a.wav", Label::real},
        {"corpus/Bonafide/a.wav", Label::real},
        {"/data/HUMAN/x/a.wav", Label::real},
        {"fake/a.wav", Label::fake},
        {"set/spoof/a.flac", Label::fake},
        {"set/AI/a.mp3", Label::fake},
        {"synthetic/deep/er/a.ogg", Label::fake},
        {"real/fake/a.wav", Label::fake},
        {"fake/real/a.wav", Label::real},
        {"corpus/a.wav", Label::none},
        {"real.wav", Label::none},
        {"corpus/realistic/a.wav", Label::none},
        {"corpus/fake.wav", Label::none},
        {"a.wav", Label::none},
    };
    for (const auto& c : cases) EXPECT_EQ(path_label(c.path), c.label) << c.path;
}

// Each case worked out by hand: at threshold t, false AI = real scores >= t over all real, miss = fake
// scores < t over all fake; the EER is their mean where they are closest.
TEST(Evaluation, EqualErrorRateOnHandCheckedSets) {
    const struct {
        const char* what;
        std::vector<double> real, fake;
        double eer, threshold;
        bool above_all;
    } cases[] = {
        {"separated", {0.1, 0.2}, {0.8, 0.9}, 0.0, 0.8, false},
        {"one crossing", {0.1, 0.4, 0.6}, {0.3, 0.7, 0.9}, 1.0 / 3, 0.6, false},
        {"all tied", {0.5, 0.5}, {0.5, 0.5}, 0.5, 0.5, false},
        {"tie across kinds", {0.2, 0.5}, {0.5, 0.8}, 0.25, 0.5, false},
        {"reversed", {0.8, 0.9}, {0.1, 0.2}, 1.0, 0.8, false},
        {"uneven counts", {0.1, 0.2, 0.3, 0.9}, {0.25, 0.95}, 0.5, 0.3, false},
    };
    for (const auto& c : cases) {
        const Evaluation e = evaluate(c.real, c.fake);
        EXPECT_NEAR(e.eer, c.eer, 1e-12) << c.what;
        EXPECT_EQ(e.eer_threshold, c.threshold) << c.what;
        EXPECT_EQ(e.eer_threshold_above_all, c.above_all) << c.what;
        EXPECT_EQ(e.real, c.real.size());
        EXPECT_EQ(e.fake, c.fake.size());
    }
}

TEST(Evaluation, CountsAtTheRunsThresholdAndTheOnePercentThreshold) {
    const Evaluation e = evaluate({0.1, 0.4, 0.6}, {0.3, 0.7, 0.9});
    EXPECT_EQ(e.true_ai, 2u);     // 0.7, 0.9
    EXPECT_EQ(e.false_real, 1u);  // 0.3
    EXPECT_EQ(e.false_ai, 1u);    // 0.6
    EXPECT_EQ(e.true_real, 2u);
    // The lowest score with no real file at or above it is 0.7, which catches two fakes of three.
    ASSERT_TRUE(e.has_one_percent_threshold);
    EXPECT_EQ(e.one_percent_threshold, 0.7);
    EXPECT_NEAR(e.one_percent_caught, 2.0 / 3, 1e-12);

    // A real file with the highest score: no threshold keeps false AI at 1% while calling anything AI.
    const Evaluation top_real = evaluate({0.2, 0.99}, {0.5});
    EXPECT_FALSE(top_real.has_one_percent_threshold);

    // Exactly 1 real file in 100 at or above the threshold is allowed.
    std::vector<double> real(100, 0.1);
    real[0] = 0.8;
    const Evaluation one_in_100 = evaluate(real, {0.7, 0.9});
    ASSERT_TRUE(one_in_100.has_one_percent_threshold);
    EXPECT_EQ(one_in_100.one_percent_threshold, 0.7);
    EXPECT_EQ(one_in_100.one_percent_caught, 1.0);
}

TEST(Evaluation, OnlyLabelledAiOrRealVerdictsCount) {
    EvaluationSet set;
    FileResult real;
    real.status = Status::real;
    real.p_fake = 0.2;
    FileResult fake = real;
    fake.status = Status::ai;
    fake.p_fake = 0.9;
    FileResult no_speech;
    no_speech.status = Status::no_speech;
    set.add("c/real/a.wav", real);
    EXPECT_FALSE(set.ready());
    set.add("c/fake/b.wav", fake);
    set.add("c/fake/c.wav", no_speech);
    set.add("c/other/d.wav", fake);
    ASSERT_TRUE(set.ready());
    const Evaluation e = set.evaluate();
    EXPECT_EQ(e.real, 1u);
    EXPECT_EQ(e.fake, 1u);
    EXPECT_EQ(e.left_out, 2u);
    EXPECT_EQ(e.eer, 0.0);
    EXPECT_EQ(e.true_ai, 1u);
    EXPECT_EQ(e.true_real, 1u);
}
