#pragma once
#include <string>

namespace kestrivo {

// A message handed out by a library (ONNX Runtime, a decoder, an exception's what()), made fit to stand
// inside a one-line reason: terminal escape sequences (colour codes) are removed, so is trailing white
// space (many such messages end with a line feed), and every line break inside, with the white space
// around it, becomes one space. Null gives "".
std::string library_message(const char* text);

}  // namespace kestrivo
