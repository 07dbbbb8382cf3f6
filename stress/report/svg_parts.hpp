// Small SVG pieces shared by the charts: numbers, text, rectangles, lines,
// and round steps for an axis.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stress::svg {

std::string number(double value);

// The document's opening tag with its size, and its closing one.
std::string open(double width, double height);
inline constexpr std::string_view close = "</svg>\n";

// <text> at a position with an anchor; the content escaped; `extra` added inside the tag.
std::string text(double x, double y, std::string_view anchor, std::string_view content, std::string_view extra = {});

// <title> with the text escaped.
std::string title(std::string_view content);

std::string rect(double x, double y, double w, double h, std::string_view fill, std::string_view extra = {});

std::string line(double x1, double y1, double x2, double y2, std::string_view stroke, std::string_view extra = {});

// A round step for an axis up to `top`: 1, 2 or 5 times a power of ten,
// giving at most `most_ticks` steps.
double round_step(double top, int most_ticks);

}  // namespace stress::svg
