#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "runtime/sidecar.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

// Only a dot after the last separator starts an extension, and both kinds of slash separate. In
// "C:\m.old\det" the dot belongs to the directory, so ".json" is appended instead of cutting the
// path at "m".
TEST(Sidecar, PathBesideTheModelReplacesOnlyTheLastExtension) {
    const struct {
        const char* model;
        const char* sidecar;
    } cases[] = {
        {"C:\\m\\det.onnx", "C:\\m\\det.json"},
        {"C:\\m.old\\det", "C:\\m.old\\det.json"},
        {"det.old.onnx", "det.old.json"},
        {"/a.b/c", "/a.b/c.json"},
        {"det", "det.json"},
        {"models/det.onnx", "models/det.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(sidecar_beside_model(c.model), c.sidecar) << c.model;
}

TEST(Sidecar, SelectionPrefersTheOptionThenTheFileBesideThenTheFallback) {
    TempDir dir;
    const std::string model = dir.file("det.onnx");
    // The option's path comes back as given although the test creates no such file. Whether it can
    // be read is found out later, by the reader.
    SidecarChoice choice = select_sidecar(model, "/given/wiring.json", "/exe");
    EXPECT_EQ(choice.path, "/given/wiring.json");
    EXPECT_FALSE(choice.is_fallback);

    // The temporary directory is still empty, so nothing lies beside the model and the default in
    // the program's directory is named. is_fallback must travel with the path, because the rules
    // refuse a fallback for dynamic models.
    choice = select_sidecar(model, "", "/exe");
    EXPECT_EQ(choice.path, "/exe/mirelund_preproc.json");
    EXPECT_TRUE(choice.is_fallback);

    std::filesystem::create_directory(dir.file("det.json"));  // a directory is no sidecar
    EXPECT_TRUE(select_sidecar(model, "", "/exe").is_fallback);
    // The directory has to go first, or the file of the same name below could not be written.
    std::filesystem::remove(dir.file("det.json"));

    write_file(dir, "det.json", "{}");
    choice = select_sidecar(model, "", "/exe");
    EXPECT_EQ(choice.path, dir.file("det.json"));
    EXPECT_FALSE(choice.is_fallback);
}

TEST(Sidecar, ReaderFindsKeysTextuallyWithItsQuirks) {
    TempDir dir;
    const DetectorWiring defaults;
    struct Case {
        const char* text;
        unsigned mask;
        void (*check)(const DetectorWiring&);
    };
    const Case cases[] = {
        {R"({"norm_eps": 1e-5, "label_index_real": 1, "label_index_fake": 0, "window_seconds": 6.5,
             "min_segment_seconds": 0.25, "min_input_samples": 800, "do_normalize": false})",
         63,
         [](const DetectorWiring& m) {
             EXPECT_EQ(m.norm_eps, 1e-5f);
             EXPECT_EQ(m.label_index_real, 1);
             EXPECT_EQ(m.label_index_fake, 0);
             EXPECT_EQ(m.window_seconds, 6.5);
             EXPECT_EQ(m.min_segment_seconds, 0.25);
             EXPECT_EQ(m.min_input_samples, 800);
             EXPECT_FALSE(m.do_normalize);
         }},
        // A quoted number is present and converts to 0.
        {R"({"label_index_fake": "1"})", 4, [](const DetectorWiring& m) { EXPECT_EQ(m.label_index_fake, 0); }},
        {R"({"do_normalize": true})", 0, [](const DetectorWiring& m) { EXPECT_TRUE(m.do_normalize); }},
        {R"({"do_normalize": "true"})", 0, [](const DetectorWiring& m) { EXPECT_FALSE(m.do_normalize); }},
        {R"({"do_normalize": True})", 0, [](const DetectorWiring& m) { EXPECT_FALSE(m.do_normalize); }},
        {R"({"do_normalize":)", 0, [](const DetectorWiring& m) { EXPECT_FALSE(m.do_normalize); }},
        {R"({"other": 1})", 0, [](const DetectorWiring& m) { EXPECT_TRUE(m.do_normalize); }},
        // The first occurrence of the quoted key wins, even as a string value; the next colon ends it.
        {R"({"description": "norm_eps", "window_seconds": 3})", 1 | 8,
         [](const DetectorWiring& m) {
             EXPECT_EQ(m.norm_eps, 3.0f);
             EXPECT_EQ(m.window_seconds, 3.0);
         }},
        {"{\"min_input_samples\":\n\t 1200 , \"label_index_real\": -2}", 32 | 2,
         [](const DetectorWiring& m) {
             EXPECT_EQ(m.min_input_samples, 1200);
             EXPECT_EQ(m.label_index_real, -2);
         }},
        {R"({"min_input_samples": 99999999999, "window_seconds": null})", 32 | 8,
         [](const DetectorWiring& m) {
             EXPECT_EQ(m.min_input_samples, INT32_MAX);
             EXPECT_EQ(m.window_seconds, 0.0);
         }},
        {"", 0, [](const DetectorWiring& m) { EXPECT_EQ(m.window_seconds, 20.0); }},
        // Beyond the float range: an infinity (refused by the rules), never an undefined conversion.
        {R"({"norm_eps": 1e39})", 1, [](const DetectorWiring& m) { EXPECT_EQ(m.norm_eps, INFINITY); }},
        {R"({"norm_eps": -1e39})", 1, [](const DetectorWiring& m) { EXPECT_EQ(m.norm_eps, -INFINITY); }},
        {R"({"norm_eps": 1e-50})", 1, [](const DetectorWiring& m) { EXPECT_EQ(m.norm_eps, 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DetectorWiring model;
        unsigned mask = 99;
        std::string error;
        ASSERT_TRUE(read_sidecar(write_file(dir, "s.json", c.text), model, mask, error)) << error;
        EXPECT_EQ(mask, c.mask);
        c.check(model);
    }

    DetectorWiring model;
    model.label_index_fake = 7;
    unsigned mask = 99;
    // What cannot be a sidecar is refused with its reason, at once: a FIFO without a writer, a device
    // that never ends, a file over the bound. A link to a sidecar is followed.
    ASSERT_EQ(mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
    write_file(dir, "large.json", std::string(max_sidecar_bytes + 1, ' '));
    write_file(dir, "bound.json", std::string(max_sidecar_bytes - 18, ' ') + R"({"norm_eps": 0.5})");
    std::filesystem::create_symlink(dir.file("bound.json"), dir.file("link.json"));
    const struct {
        std::string path;
        const char* error;  // null: read
    } refusals[] = {
        {dir.file("missing.json"), "No such file or directory"},
        {dir.path(), "not a regular file (directory)"},
        {dir.file("fifo.json"), "not a regular file (FIFO)"},
        {"/dev/zero", "not a regular file (character device)"},
        {dir.file("large.json"), "larger than 1 MiB"},
        {dir.file("bound.json"), nullptr},
        {dir.file("link.json"), nullptr},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.path);
        std::string error;
        EXPECT_EQ(read_sidecar(r.path, model, mask, error), r.error == nullptr);
        if (r.error != nullptr) {
            EXPECT_EQ(error, r.error);
            EXPECT_EQ(mask, 0u);
            EXPECT_EQ(model.label_index_fake, 7);
        } else {
            EXPECT_EQ(mask, static_cast<unsigned>(sidecar_norm_eps));
        }
    }
    EXPECT_EQ(defaults.norm_eps, 1e-7f);
}

// The order of the checks decides which message appears. A fallback is refused even when read with
// all keys present, then come an unread file, missing keys, values out of range, a window of 0
// samples, and a window below min_input_samples. For the last, 399.4 / 16000 s rounds to 399
// samples and is refused against the default 400, while 399.5 / 16000 s rounds up to 400 and
// passes.
TEST(Sidecar, RulesRefuseDynamicModelsWithoutCompleteSaneWiring) {
    const std::string model_path = "/m/det.onnx";
    const std::string own = "/m/det.json";
    // Builds a dynamic model from the default wiring, with at most one edit, so that each refusal
    // has a single cause. A null `edit` keeps the defaults, which are themselves in range.
    auto dynamic = [](void (*edit)(DetectorWiring&)) {
        DetectorWiring m;
        m.is_dynamic = true;
        if (edit) edit(m);
        return m;
    };
    const std::string range =
        "dynamic-input sidecar values out of range (need norm_eps > 0, window_seconds > 0, "
        "min_segment_seconds >= 0, min_input_samples >= 1)";
    const struct {
        DetectorWiring model;
        bool read_ok;
        // Uses the reader's bits. 63 & ~4u & ~32u is 27, which leaves out label_index_fake and
        // min_input_samples, the two keys that the message must then list.
        unsigned mask;
        std::string path;
        bool is_fallback;
        std::string error;  // empty: accepted
    } cases[] = {
        {dynamic(nullptr), true, 63, "/exe/mirelund_preproc.json", true,
         "dynamic-input model requires its OWN sidecar (/m/det.json); refusing to fall back to the static "
         "default (/exe/mirelund_preproc.json) - inheriting its eps/polarity/windowing would silently corrupt "
         "verdicts."},
        {dynamic(nullptr), false, 0, own, false,
         "dynamic-input model requires a sidecar pinning its wiring (norm_eps, label_index_real/fake, "
         "window_seconds, min_segment_seconds, min_input_samples). Expected /m/det.json - pass --sidecar or "
         "place it beside the model. Refusing to guess polarity/eps/windowing."},
        {dynamic(nullptr), true, 0, own, false,
         "dynamic-input model sidecar is missing required key(s): norm_eps, label_index_real, "
         "label_index_fake, window_seconds, min_segment_seconds, min_input_samples (/m/det.json). Refusing "
         "to guess."},
        {dynamic(nullptr), true, 63 & ~4u & ~32u, own, false,
         "dynamic-input model sidecar is missing required key(s): label_index_fake, min_input_samples "
         "(/m/det.json). Refusing to guess."},
        {dynamic([](DetectorWiring& m) { m.norm_eps = 0; }), true, 63, own, false, range},
        {dynamic([](DetectorWiring& m) { m.window_seconds = 0; }), true, 63, own, false, range},
        {dynamic([](DetectorWiring& m) { m.window_seconds = NAN; }), true, 63, own, false, range},
        {dynamic([](DetectorWiring& m) { m.min_segment_seconds = -0.1; }), true, 63, own, false, range},
        {dynamic([](DetectorWiring& m) { m.min_input_samples = 0; }), true, 63, own, false, range},
        {dynamic([](DetectorWiring& m) { m.window_seconds = 3e-5; }), true, 63, own, false,
         "dynamic-input sidecar window_seconds rounds to 0 samples at 16 kHz (need window_seconds >= "
         "1/32000 s)"},
        {dynamic([](DetectorWiring& m) {
             // Half a sample at 16 kHz rounds up to 1, the shortest window allowed. The floor must
             // drop to 1 as well, or the default of 400 would refuse it.
             m.window_seconds = 1.0 / 32000;
             m.min_input_samples = 1;
         }),
         true, 63, own, false, ""},
        {dynamic([](DetectorWiring& m) { m.min_segment_seconds = 0; }), true, 63, own, false, ""},
        // Segments shorter than the model's floor: every one would fail.
        {dynamic([](DetectorWiring& m) { m.window_seconds = 0.001; }), true, 63, own, false,
         "dynamic-input sidecar window_seconds 0.001 gives 16-sample segments, fewer than min_input_samples 400 - "
         "every segment would be too short for the model (/m/det.json)"},
        {dynamic([](DetectorWiring& m) { m.window_seconds = 399.4 / 16000; }), true, 63, own, false,
         "dynamic-input sidecar window_seconds 0.0249625 gives 399-sample segments, fewer than min_input_samples "
         "400 - every segment would be too short for the model (/m/det.json)"},
        {dynamic([](DetectorWiring& m) { m.window_seconds = 399.5 / 16000; }), true, 63, own, false, ""},
        // norm_eps, for dynamic and static models alike: an infinity (also one made by a value beyond the
        // float range) or NaN is refused like zero and negative values.
        {dynamic([](DetectorWiring& m) { m.norm_eps = INFINITY; }), true, 63, own, false,
         "sidecar norm_eps inf is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (/m/det.json)"},
        {[] {
             // is_dynamic stays false here, so only the norm_eps rule applies. The lambda is
             // called on the spot to give the table an edited wiring.
             DetectorWiring m;
             m.norm_eps = -1;
             return m;
         }(),
         true, 1, own, false,
         "sidecar norm_eps -1 is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (/m/det.json)"},
        {[] {
             DetectorWiring m;
             m.norm_eps = 0;
             return m;
         }(),
         true, 1, own, false,
         "sidecar norm_eps 0 is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (/m/det.json)"},
        {[] {
             DetectorWiring m;
             m.norm_eps = INFINITY;
             return m;
         }(),
         true, 1, own, false,
         "sidecar norm_eps inf is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (/m/det.json)"},
        {[] {
             // NaN compares false with every number, so a check written as norm_eps <= 0 would let
             // it through.
             DetectorWiring m;
             m.norm_eps = NAN;
             return m;
         }(),
         true, 1, own, false,
         "sidecar norm_eps nan is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (/m/det.json)"},
        // Static models need no sidecar of their own; its other keys are not theirs to check.
        {DetectorWiring{}, false, 0, "/exe/mirelund_preproc.json", true, ""},
        {[] {
             // Mask 9 is norm_eps and window_seconds. A window of 0.001 s is 16 samples, which a
             // dynamic model would be refused for, and a norm_eps of 1e-12 is tiny but still
             // finite and above 0.
             DetectorWiring m;
             m.norm_eps = 1e-12f;
             m.window_seconds = 0.001;
             return m;
         }(),
         true, 9, own, false, ""},
    };
    for (const auto& c : cases) {
        // An accepted model must leave the caller's error text as it was, which an empty starting
        // string could not show.
        std::string error = "untouched";
        const bool ok = apply_sidecar_rules(c.model, c.read_ok, c.mask, c.path, c.is_fallback, model_path, error);
        EXPECT_EQ(ok, c.error.empty()) << c.error;
        EXPECT_EQ(error, c.error.empty() ? "untouched" : c.error);
    }
}

// Rounding happens at the half: 1/32000 s is 0.5 samples and gives 1, while 3e-5 s is 0.48 and
// gives 0.
TEST(Sidecar, SecondsToSamplesRoundsHalvesAwayAndNeverOverflows) {
    EXPECT_EQ(seconds_to_samples_16k(20.0), 320000u);
    EXPECT_EQ(seconds_to_samples_16k(0.5), 8000u);
    EXPECT_EQ(seconds_to_samples_16k(1.0 / 32000), 1u);
    EXPECT_EQ(seconds_to_samples_16k(3e-5), 0u);
    // Negative values, NaN and infinity need an answer before the cast, because converting a
    // double outside the range of the unsigned type is undefined in C++. The first two give 0,
    // which the rules can refuse as an empty window, and infinity gives the largest value.
    EXPECT_EQ(seconds_to_samples_16k(-1.0), 0u);
    EXPECT_EQ(seconds_to_samples_16k(NAN), 0u);
    EXPECT_EQ(seconds_to_samples_16k(INFINITY), UINT64_MAX);
}
