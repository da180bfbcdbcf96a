#pragma once

namespace kestrivo {

// The fixed parts of the HTML report: its style sheet and the script that fills the table from the
// embedded data, sorts it, and draws a file's timeline as SVG when its row is opened.
extern const char* const html_report_style;
extern const char* const html_report_script;

}  // namespace kestrivo
