#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/paths.h"
#include "runtime/ort_ok.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

using Configure = void (*)(const char*, uint32_t, uint32_t, int);
using Requests = size_t (*)(uint32_t*, size_t);

// The stand-in library, configured; open_ort_library gets the same loaded instance.
void configure_stand_in(const char* text, uint32_t low, uint32_t high, bool null_base = false) {
    void* lib = dlopen(KESTRIVO_STAND_IN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    reinterpret_cast<Configure>(dlsym(lib, "stand_in_configure"))(text, low, high, null_base ? 1 : 0);
}

std::vector<uint32_t> stand_in_requests() {
    void* lib = dlopen(KESTRIVO_STAND_IN, RTLD_NOW | RTLD_LOCAL);
    uint32_t out[64];
    const size_t n = reinterpret_cast<Requests>(dlsym(lib, "stand_in_requests"))(out, 64);
    return std::vector<uint32_t>(out, out + (n < 64 ? n : 64));
}

const char* const kNoVersion =
    "libonnxruntime.so.1 provides no compatible ORT API version; update the library or rebuild against its "
    "onnxruntime_c_api.h";

}  // namespace

TEST(OrtLoader, FirstVersionAskedForComesFromTheMinorNumber) {
    const struct {
        const char* text;
        uint32_t first;
    } cases[] = {
        {"1.22.0", 22}, {"1.22.1", 22}, {"1.28.0", 28}, {"1.30.0", 28}, {"1.31.0", 28}, {"2.5", 5},
        {"1.1", 1},     {"1.0.0", 0},   {"dev", 28},    {"1", 28},      {"1.x", 28},    {nullptr, 28},
    };
    for (const auto& c : cases) EXPECT_EQ(first_api_version(c.text), c.first) << (c.text ? c.text : "(none)");
}

TEST(OrtLoader, NegotiatesDownwardFromTheFirstVersion) {
    const struct {
        const char* text;
        uint32_t low, high;
        std::vector<uint32_t> asked;
        uint32_t obtained;  // 0: refused
        std::string banner;
    } cases[] = {
        {"1.22.0", 1, 22, {22}, 22, "[model] Using ORT API v22 (header v28, library \"1.22.0\")\n"},
        {"1.30.0", 1, 30, {28}, 28, ""},
        {"1.28.0", 1, 28, {28}, 28, ""},
        {"dev", 1, 26, {28, 27, 26}, 26, "[model] Using ORT API v26 (header v28, library \"dev\")\n"},
        {nullptr, 1, 27, {28, 27}, 27, "[model] Using ORT API v27 (header v28, library \"?\")\n"},
        {"1.25.0", 1, 23, {25, 24, 23}, 23, "[model] Using ORT API v23 (header v28, library \"1.25.0\")\n"},
        {"1.1.0", 1, 30, {1}, 1, "[model] Using ORT API v1 (header v28, library \"1.1.0\")\n"},
        {"1.0.0", 5, 30, {0}, 0, ""},
        {"1.3.0", 5, 30, {3, 2, 1}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no version text)");
        configure_stand_in(c.text, c.low, c.high);
        OrtLibrary library;
        std::string error;
        const bool ok = open_ort_library({KESTRIVO_STAND_IN}, library, error);
        EXPECT_EQ(stand_in_requests(), c.asked);
        EXPECT_NE(library.module, nullptr);
        if (c.obtained == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, kNoVersion);
            EXPECT_EQ(library.api, nullptr);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(library.version, c.obtained);
        EXPECT_EQ(ort_version_banner(library), c.banner);
    }
}

TEST(OrtLoader, FailureTexts) {
    OrtLibrary library;
    std::string error;
    // Relative names are never handed to the system's search.
    EXPECT_FALSE(open_ort_library({"/nonexistent/libonnxruntime.so.1", "libonnxruntime.so.1"}, library, error));
    EXPECT_EQ(error,
              "cannot load libonnxruntime.so.1 from the application directory (place libonnxruntime.so.1 "
              "beside the exe; CUDA runs also need libonnxruntime_providers_shared.so and "
              "libonnxruntime_providers_cuda.so there)");
    EXPECT_EQ(library.module, nullptr);

    EXPECT_FALSE(open_ort_library({KESTRIVO_STAND_IN_NO_ENTRY}, library, error));
    EXPECT_EQ(error, "OrtGetApiBase not found in libonnxruntime.so.1");
    EXPECT_NE(library.module, nullptr);

    configure_stand_in("1.30.0", 1, 30, true);
    EXPECT_FALSE(open_ort_library({KESTRIVO_STAND_IN}, library, error));
    EXPECT_EQ(error, "OrtGetApiBase returned null");

    // The first candidate that opens is used.
    configure_stand_in("1.30.0", 1, 30);
    EXPECT_TRUE(open_ort_library({"/nonexistent/libonnxruntime.so.1", KESTRIVO_STAND_IN}, library, error));
    EXPECT_EQ(library.version, 28u);
    // Set before any library is loaded, so the runtime never starts its telemetry.
    EXPECT_STREQ(std::getenv("ORT_DISABLE_TELEMETRY"), "1");
}

TEST(OrtLoader, LooksBesideTheExecutableThenInSystemDirectoriesOnly) {
    const std::vector<std::string> candidates = ort_library_candidates();
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], join_path(executable_directory(), "libonnxruntime.so.1"));
    for (const std::string& c : candidates) {
        EXPECT_EQ(c.front(), '/') << c;
        EXPECT_TRUE(c.ends_with("/libonnxruntime.so.1")) << c;
    }
    EXPECT_EQ(candidates.back(), "/usr/lib/libonnxruntime.so.1");
}

TEST(OrtLoader, RealLibraryLoadsOnceAtVersion28WithoutBanner) {
    std::string notice, error;
    ASSERT_TRUE(load_ort_runtime(notice, error)) << error;
    EXPECT_EQ(notice, "");
    const OrtApi* api = g_ort.api;
    EXPECT_NE(g_ort.module, nullptr);
    EXPECT_TRUE(load_ort_runtime(notice, error));
    EXPECT_EQ(g_ort.api, api);

    // An environment opens once: a second open keeps it.
    OrtEnvironment environment;
    EXPECT_EQ(environment.get(), nullptr);
    EXPECT_TRUE(environment.open(notice, error)) << error;
    OrtEnv* env = environment.get();
    EXPECT_NE(env, nullptr);
    EXPECT_TRUE(environment.open(notice, error));
    EXPECT_EQ(environment.get(), env);
}

TEST(OrtCheck, NullIsSuccessAndAFailureReplacesTheText) {
    std::string notice, error;
    ASSERT_TRUE(load_ort_runtime(notice, error)) << error;
    std::string text = "earlier message";
    EXPECT_TRUE(ort_ok(nullptr, "Run", text));
    EXPECT_EQ(text, "earlier message");
    EXPECT_FALSE(ort_ok(ort().CreateStatus(ORT_FAIL, "it broke"), "CreateSession", text));
    EXPECT_EQ(text, "CreateSession: it broke");
    EXPECT_FALSE(ort_ok(ort().CreateStatus(ORT_FAIL, ""), "Run", text));
    EXPECT_EQ(text, "Run: unknown ORT error");
    // The runtime's messages may end with a line feed or hold line breaks; a reason stays on one line.
    const std::pair<const char*, const char*> messages[] = {
        {"it broke\n", "Run: it broke"},
        {"it broke \r\n\t ", "Run: it broke"},
        {"Got invalid dimensions for input: x for the following indices\n index: 1 Got: 3 Expected: 8\n Please fix "
         "either the inputs/outputs or the model.\n",
         "Run: Got invalid dimensions for input: x for the following indices index: 1 Got: 3 Expected: 8 Please fix "
         "either the inputs/outputs or the model."},
        {"\nafter a break,  two  spaces\tand a tab", "Run: after a break,  two  spaces\tand a tab"},
        {" \n\n ", "Run: unknown ORT error"},
    };
    for (const auto& [message, reason] : messages) {
        EXPECT_FALSE(ort_ok(ort().CreateStatus(ORT_FAIL, message), "Run", text));
        EXPECT_EQ(text, reason) << message;
    }
}
