// Results as JSON text: numbers in the fewest digits that read back as the value they are.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "report/json_text.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;
using nlohmann::json;

TEST(JsonText, NumbersInTheirShortestForm) {
    const struct {
        const char* what;
        json value;
        const char* text;
    } cases[] = {
        {"a float threshold widened to double", single_precision(0.6895f), "0.6895"},
        {"a float the library writes long", single_precision(0.000976683f), "0.000976683"},
        {"a float with an exponent", single_precision(1e-7f), "1e-07"},
        {"a whole float", single_precision(1.0f), "1.0"},
        {"one model's score", score_value(static_cast<double>(0.8123457f)), "0.8123457"},
        {"a fused score", score_value(1.0 / 3), "0.3333333333333333"},
        {"a double", 0.1, "0.1"},
        {"a sum of doubles", 0.1 + 0.2, "0.30000000000000004"},
        {"a whole double", 2.0, "2.0"},
        {"a large whole double", 9007199254740992.0, "9007199254740992.0"},
        {"negative zero", -0.0, "-0.0"},
        {"not a number", std::nan(""), "null"},
        {"infinity", single_precision(std::numeric_limits<float>::infinity()), "null"},
        {"integers stay integers", json::array({0, -3, 18446744073709551615ull}), "[0,-3,18446744073709551615]"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(c.value), c.text) << c.what;
}

// Everything but the numbers is the library's own text, compact and indented.
TEST(JsonText, OtherValuesAsTheLibraryWritesThem) {
    const json value = json::parse(R"({"a": [1, true, null, "x\"y\n", "\u00e9t\u00e9", []], "b": {}, "c": {"d": false}})");
    EXPECT_EQ(json_text(value), value.dump());
    EXPECT_EQ(json_text(value, 2), value.dump(2));
    const nlohmann::ordered_json ordered = {{"z", 1}, {"a", "\x7f"}, {"m", json::array({"\x01"})}};
    EXPECT_EQ(json_text(ordered), ordered.dump());
    EXPECT_EQ(json_text(ordered, 4), ordered.dump(4));
    // Bytes that are not UTF-8 become U+FFFD, as with the library's replacing writer.
    const json bad = {{"name", "a\xff" "b"}};
    EXPECT_EQ(json_text(bad), bad.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Python's repr gives the shortest text that reads back as the same double: every random score, and
// every random float through single_precision, must come out as short and read back the same.
TEST(JsonText, ShortestAndExactAgainstPython) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> share(0.01, 1.0);
    json doubles = json::array(), floats = json::array();
    std::string float_bits;
    for (int i = 0; i < 2000; ++i) {
        doubles.push_back(share(random));
        const float single = static_cast<float>(share(random));
        floats.push_back(single_precision(single));
        char text[32];
        float_bits += std::string(text, std::to_chars(text, text + sizeof text, single).ptr) + " ";
        float_bits += std::to_string(std::bit_cast<uint32_t>(single)) + "\n";
    }
    TempDir dir;
    write_file(dir, "doubles.json", json_text(doubles));
    write_file(dir, "floats.json", json_text(floats));
    write_file(dir, "float_bits.txt", float_bits);
    // The doubles: as Python writes them. The floats: each reads back as its float's bits, and no text
    // with one digit fewer does.
    const ProgramRun python = test_support::run_program(
        {"-c",
         "import json, struct, sys\n"
         "from decimal import Decimal, ROUND_FLOOR, ROUND_CEILING\n"
         "folder = sys.argv[1]\n"
         "text = open(folder + '/doubles.json').read()\n"
         "values = json.loads(text)\n"
         "assert text == '[' + ','.join(repr(v) for v in values) + ']', 'doubles differ from repr'\n"
         "bits = lambda x: struct.unpack('<I', struct.pack('<f', float(x)))[0]\n"
         "floats = open(folder + '/floats.json').read()[1:-1].split(',')\n"
         "for written, line in zip(floats, open(folder + '/float_bits.txt').read().split('\\n')):\n"
         "    assert written == line.split()[0], (written, line)\n"
         "    assert bits(written) == int(line.split()[1]), written\n"
         "    d = Decimal(written)\n"
         "    digits = len(d.as_tuple().digits)\n"
         "    if digits > 1:\n"
         "        q = Decimal(1).scaleb(d.adjusted() - digits + 2)\n"
         "        for rounding in (ROUND_FLOOR, ROUND_CEILING):\n"
         "            shorter = d.quantize(q, rounding=rounding)\n"
         "            assert bits(shorter) != bits(written), (written, shorter)\n"
         "print(len(values) + len(floats))\n",
         dir.path()},
        {}, "/usr/bin/python3");
    EXPECT_EQ(python.out, "4000\n") << python.err;
}
