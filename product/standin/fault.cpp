/*
 * Turns the fault's name from the environment into the enum value that the commands branch on, by
 * a search through one table.
 */
#include "product/standin/fault.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace standin {

namespace {

// A fault can be selected only through its row here: an enumerator without one compiles, but its
// name is refused as unknown. None has no row because the empty name stands for it. Names must
// differ, since the first match wins.
constexpr std::pair<std::string_view, Fault> fault_names[] = {
    {"duplicate", Fault::Duplicate},
    {"lost", Fault::Lost},
    {"info-late", Fault::InfoLate},
    {"info-absent", Fault::InfoAbsent},
    {"info-not-json", Fault::InfoNotJson},
    {"info-no-session", Fault::InfoNoSession},
    {"send-fails", Fault::SendFails},
    {"hook-exit", Fault::HookExit},
    {"ignore-stop", Fault::IgnoreStop},
    {"crlf", Fault::Crlf},
    {"bad-utf8", Fault::BadUtf8},
    {"stderr-flood", Fault::StderrFlood},
    {"orphan", Fault::Orphan},
    {"exit-early", Fault::ExitEarly},
    {"send-hang", Fault::SendHang},
    {"hook-hang", Fault::HookHang},
    {"stop-hang", Fault::StopHang},
    {"send-holder", Fault::SendHolder},
    {"listener-holder", Fault::ListenerHolder},
    {"send-flood-out", Fault::SendFloodOut},
    {"send-flood-err", Fault::SendFloodErr},
    {"hook-flood-out", Fault::HookFloodOut},
    {"hook-flood-err", Fault::HookFloodErr},
    {"endless-line", Fault::EndlessLine},
    {"listener-flood", Fault::ListenerFlood},
    {"info-fifo", Fault::InfoFifo},
    {"info-device", Fault::InfoDevice},
    {"info-huge", Fault::InfoHuge},
    {"info-folder", Fault::InfoFolder},
    {"locked-folder", Fault::LockedFolder},
    {"send-kills-parent", Fault::SendKillsParent},
    {"racy", Fault::Racy},
};

}  // namespace

// The match is exact, case included: "racy" is found, "Racy" throws.
Fault parse_fault(std::string_view name) {
    if (name.empty()) return Fault::None;
    for (const auto& [known, fault] : fault_names) {
        if (known == name) return fault;
    }
    throw std::runtime_error("QUARN_STANDIN_FAULT: no fault is named '" + std::string(name) + "'");
}

// An unset variable becomes the empty name, as a string_view must not be built from null.
Fault fault_from_environment() {
    const char* value = std::getenv("QUARN_STANDIN_FAULT");
    return parse_fault(value ? value : "");
}

}  // namespace standin
