// A unit in a folder with no row, two below runner/; the folder between holds
// no sources, so it needs no row.
#include "runner/text/utf8.hpp"
