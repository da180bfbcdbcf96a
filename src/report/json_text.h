#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace kestrivo {

// How results are written as JSON: every number in the fewest decimal digits that read back as the
// value it is (std::to_chars), a float as a float and a double as a double.

// "0.6895" for 0.6895f; "0.3333333333333333" for 1.0 / 3.
std::string shortest_text(float value);
std::string shortest_text(double value);

// Results keep single-precision values (thresholds, each window's P(fake)) in doubles, where the float
// widened shows its binary noise (0.6894999742507935). This is the double nearest to the float's
// shortest decimal instead: json_text writes it with the float's digits, and it reads back as the float.
double single_precision(float value);

// A file's P(fake) as results keep it: one model's is a float, and keeps the float's digits; a score
// fused from a set of models is a double, and keeps the double's.
double score_value(double p_fake);

// The JSON text of a value, compact or with `indent` spaces per level, as nlohmann's dump writes it
// (strings not valid UTF-8 with U+FFFD in place of the bad bytes, a number that is not finite as null;
// a whole floating-point number ends in ".0") but with numbers in their shortest form: the library's
// own writer gives more digits for a small share of values (0.0009766830000000001 for 0.000976683f).
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace kestrivo
