/*
 * Builds SVG fragments as strings for a caller to join between open and close. Coordinates and
 * sizes pass through number, so they share one rounding. Text content and titles are escaped,
 * while anchors, colours and extra are inserted as given and must already be valid markup.
 */
#include "stress/report/svg_parts.hpp"

#include <cmath>

#include "runner/text/decimal.hpp"
#include "runner/text/xml_escape.hpp"

namespace stress::svg {

// Rounds to two decimals by scaling: 33.3333 becomes 33.33.
std::string number(double value) { return runner::plain_decimal(std::round(value * 100) / 100); }

std::string open(double width, double height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
           number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
}

std::string text(double x, double y, std::string_view anchor, std::string_view content, std::string_view extra) {
    std::string out = "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + std::string(anchor) +
                      "\"" + std::string(extra) + ">";
    runner::append_xml_attribute(out, content);
    return out + "</text>\n";
}

std::string title(std::string_view content) {
    std::string out = "<title>";
    runner::append_xml_attribute(out, content);
    return out + "</title>\n";
}

std::string rect(double x, double y, double w, double h, std::string_view fill, std::string_view extra) {
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h) +
           "\" fill=\"" + std::string(fill) + "\"" + std::string(extra) + "/>\n";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view stroke, std::string_view extra) {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" stroke=\"" + std::string(stroke) + "\"" + std::string(extra) + "/>\n";
}

double round_step(double top, int most_ticks) {
    // Zero or less has no logarithm to start from, so the step is 1.
    if (top <= 0) return 1;
    // Starts at the power of ten at or below the ideal step and climbs until the ticks fit. For a
    // top of 130 and 5 ticks the ideal is 26, so the scale is 10: steps of 10 and 20 give 13 and
    // 6.5, too many, and 50 gives 2.6. most_ticks must be positive.
    for (double scale = std::pow(10, std::floor(std::log10(top / most_ticks)));; scale *= 10) {
        for (const double step : {1.0, 2.0, 5.0}) {
            if (top / (step * scale) <= most_ticks) return step * scale;
        }
    }
}

}  // namespace stress::svg
