// The product's commands a run starts, and the two of them that claim the
// message: a claimant is a product command, named apart where only the
// listener and hook-check can be meant (their calls, their holds).
#pragma once

#include <optional>
#include <string_view>

namespace race_check {

enum class ProductCommand { Listener, Send, HookCheck, Stop };

// The product commands that may claim the message, each the command of the same name.
enum class Claimant { Listener, HookCheck };

// The claimant the command is; none for send and stop, which claim nothing.
constexpr std::optional<Claimant> claimant_of(ProductCommand command) {
    switch (command) {
        case ProductCommand::Listener: return Claimant::Listener;
        case ProductCommand::HookCheck: return Claimant::HookCheck;
        case ProductCommand::Send:
        case ProductCommand::Stop: break;
    }
    return std::nullopt;
}

// "listener", "hook-check".
constexpr std::string_view claimant_name(Claimant claimant) {
    return claimant == Claimant::Listener ? "listener" : "hook-check";
}

}  // namespace race_check
