// The picture of one run: a lane per product process (the listener, send,
// hook-check, stop) over the run's time, each listener line a tick and the
// body's appearances marked, holds shown, and the window in which both claims
// were open (send had delivered, the listener had not yet printed the body,
// and hook-check was running) shaded. A duplicate shows the body marked in
// both lanes inside that window.
#pragma once

#include <string>

#include "stress/records/types/run_record.hpp"

namespace stress {

// An SVG document; `title` heads it ("run 17: duplicate, hook +4.000 ms").
std::string timeline_svg(const RunRecord& record, const std::string& title);

}  // namespace stress
