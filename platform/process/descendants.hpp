// What our descendants leave behind: no descendant outlives us, and what ended
// child runs left running is found by its mark and ended.
#pragma once

#include <string>

namespace platform {

// From now on no descendant of ours outlives our process: on Linux the
// orphans of our descendants come to us (child subreaper) and every
// descendant left when the process exits is ended; on Windows each child's
// job already does this. Called once or more.
void own_all_descendants();

// Ends what our ended child runs left behind (a process that left its
// group, or its session) and whose environment holds `entry` ("NAME=value")
// exactly, and reaps the leftovers that have exited. With
// own_all_descendants in force every such leftover has come to us as an
// orphan; what still runs below a live Child record is that record's to end,
// and a record's child is never reaped here. On Windows the jobs already
// hold every descendant, so there is nothing to find.
void end_descendants_carrying(const std::string& entry);

}  // namespace platform
