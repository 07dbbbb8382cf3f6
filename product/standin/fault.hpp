// The one misbehaviour QUARN_STANDIN_FAULT selects, for our own tests: each
// shows that the check catches a product that behaves so.
#pragma once

#include <string_view>

namespace standin {

enum class Fault {
    None,
    Duplicate,        // duplicate: the listener and hook-check print messages without claiming them
    Lost,             // lost: send accepts the message and drops it
    InfoLate,         // info-late: info.json is written 1.5 s after the listener starts
    InfoAbsent,       // info-absent: info.json is never written
    InfoNotJson,      // info-not-json: info.json holds text that is not JSON
    InfoNoSession,    // info-no-session: info.json has a numeric session_id
    SendFails,        // send-fails: send writes "boom" to standard error and exits 1
    HookExit,         // hook-exit: hook-check exits with status 3
    IgnoreStop,       // ignore-stop: the listener never stops by itself
    Crlf,             // crlf: the listener ends its lines with CR LF
    BadUtf8,          // bad-utf8: the listener prints an ill-formed UTF-8 line before each body
    StderrFlood,      // stderr-flood: the listener writes 1 MiB to standard error before it starts
    Orphan,           // orphan: the listener leaves a process behind that holds its output
    ExitEarly,        // exit-early: the listener exits on its own after its first delivery
    SendHang,         // send-hang, hook-hang, stop-hang: that command never exits
    HookHang,         //   (it sleeps for 300 s)
    StopHang,         //
    SendHolder,       // send-holder: send leaves a process in a group of its own holding its output, and exits
    ListenerHolder,   // listener-holder: the listener leaves such a process, which outlives its group
    SendFloodOut,     // send-flood-out, send-flood-err, hook-flood-out, hook-flood-err:
    SendFloodErr,     //   that command writes to that stream without end
    HookFloodOut,     //
    HookFloodErr,     //
    EndlessLine,      // endless-line: the listener writes one line without end and ignores stop
    ListenerFlood,    // listener-flood: the listener writes lines without end and ignores stop
    InfoFifo,         // info-fifo: info.json is a named pipe (POSIX)
    InfoDevice,       // info-device: info.json is a link to /dev/zero (POSIX)
    InfoHuge,         // info-huge: info.json is a 3 GiB sparse file
    InfoFolder,       // info-folder: info.json is a folder
    LockedFolder,     // locked-folder: the listener leaves a folder without permissions in the sandbox
    SendKillsParent,  // send-kills-parent: send sends SIGTERM to the process that started it (POSIX)
    Racy,             // racy: the claim is a check, a pause, then a separate mark: both paths can deliver
};

// The fault a QUARN_STANDIN_FAULT value names; empty: none. A name we do not
// know throws std::runtime_error: a misspelt fault would otherwise test a
// correct product while seeming to test a broken one.
Fault parse_fault(std::string_view name);

// QUARN_STANDIN_FAULT, parsed (unset: none).
Fault fault_from_environment();

}  // namespace standin
