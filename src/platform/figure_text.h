#pragma once
#include <string>

namespace kestrivo {

// Figures for texts that compare two numbers ("speech 2.496s < 2.500s min"). Rounded to a fixed number
// of decimals, two close numbers can read as equal or in the wrong order ("2.50s < 2.50s"); these give
// the texts with as many more decimals as it takes for them, read back, to compare as the numbers do.

// `value` with `decimals` decimals, as "%.*f" writes it.
std::string fixed_figure(double value, int decimals);

// The texts of `smaller` < `larger`: both with `decimals` decimals, or both with the fewest more that
// keep them apart (17 significant digits at the most, which tell any two doubles apart).
void strict_figures(double smaller, double larger, int decimals, std::string& smaller_text, std::string& larger_text);

// The text of `value` > `bound`, where the bound is shown exactly: `decimals` decimals, or the fewest more
// that read above it.
std::string figure_above(double value, double bound, int decimals);

// The shortest "%g"-style text that reads back as exactly `value` (6 significant digits when they do,
// as "%g" writes it, up to 17).
std::string exact_figure(double value);

}  // namespace kestrivo
