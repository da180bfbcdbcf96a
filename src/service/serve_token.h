#pragma once
#include <string>
#include <string_view>

namespace kestrivo {

// The bearer token of --token-file: the file's first line, without its line end and surrounding blanks.
// False with a reason when the file cannot be read or holds no token.
bool read_token_file(const std::string& path, std::string& token, std::string& error);

// Whether an Authorization header value is "Bearer <token>". The time it takes depends only on the
// lengths, never on where the texts differ, so an attacker cannot find the token byte by byte.
bool bearer_matches(std::string_view header_value, std::string_view token);

}  // namespace kestrivo
