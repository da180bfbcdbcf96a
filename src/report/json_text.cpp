#include "report/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrivo {

namespace {

template <class Number>
std::string to_text(Number value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const std::string text = to_text(value);
    out += text;
    // "1" would read back as an integer.
    if (text.find_first_of(".e") == std::string::npos) out += ".0";
}

// Plain ASCII without quotes, backslashes or control characters is its own JSON text; anything else
// goes through the library, which escapes it and replaces bytes that are not UTF-8.
void append_string(std::string& out, const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '"' || c == '\\') {
            out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    out += '"';
    out += text;
    out += '"';
}

void new_line(std::string& out, int indent, int depth) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

// An array's or an object's members between its brackets, each on a line of its own when indented.
template <class Json, class Member>
void append_members(std::string& out, const Json& value, char open, char close, int indent, int depth,
                    Member append_member) {
    out += open;
    if (value.empty()) {
        out += close;
        return;
    }
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (member != value.begin()) out += ',';
        new_line(out, indent, depth + 1);
        append_member(member);
    }
    new_line(out, indent, depth);
    out += close;
}

template <class Json>
void append_value(std::string& out, const Json& value, int indent, int depth) {
    using value_t = typename Json::value_t;
    switch (value.type()) {
        case value_t::null: out += "null"; break;
        case value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
        case value_t::number_integer: out += to_text(value.template get<std::int64_t>()); break;
        case value_t::number_unsigned: out += to_text(value.template get<std::uint64_t>()); break;
        case value_t::number_float: append_float(out, value.template get<double>()); break;
        case value_t::string: append_string(out, value.template get_ref<const std::string&>()); break;
        case value_t::array:
            append_members(out, value, '[', ']', indent, depth,
                           [&](auto member) { append_value(out, *member, indent, depth + 1); });
            break;
        case value_t::object:
            append_members(out, value, '{', '}', indent, depth, [&](auto member) {
                append_string(out, member.key());
                out += indent < 0 ? ":" : ": ";
                append_value(out, member.value(), indent, depth + 1);
            });
            break;
        default:  // binary and discarded values, which results never hold
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

template <class Json>
std::string text_of(const Json& value, int indent) {
    std::string out;
    append_value(out, value, indent, 0);
    return out;
}

}  // namespace

std::string shortest_text(float value) { return to_text(value); }
std::string shortest_text(double value) { return to_text(value); }

double single_precision(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double nearest = 0.0;
    std::from_chars(text, end, nearest);
    return nearest;
}

double score_value(double p_fake) {
    if (!(std::fabs(p_fake) <= std::numeric_limits<float>::max())) return p_fake;
    const float single = static_cast<float>(p_fake);
    return static_cast<double>(single) == p_fake ? single_precision(single) : p_fake;
}

std::string json_text(const nlohmann::json& value, int indent) { return text_of(value, indent); }
std::string json_text(const nlohmann::ordered_json& value, int indent) { return text_of(value, indent); }

}  // namespace kestrivo
