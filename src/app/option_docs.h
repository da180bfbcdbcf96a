#pragma once
#include <string>

namespace kestrivo {

// Texts made from the option table, so the manual page and the shell completion cannot drift from the
// options the program parses.

// The OPTIONS section's body for the manual page, in roff: one tagged paragraph per option.
std::string man_page_options();

// `template_text` with "@OPTIONS@" replaced by man_page_options() and "@VERSION@" by the version.
std::string fill_man_page(const std::string& template_text);

// A bash completion script for kestrivo: option names (those that do something here), file names after
// the options that take a file (of the model's kind where it has one), nothing after those that take a
// number; `serve` as the first word, and after it the service's options as its own help lists them.
std::string bash_completion_script();

}  // namespace kestrivo
