#include <iostream>

#include "race_check/stream_hook_race.hpp"
#include "runner/failure.hpp"

int main() {
    try {
        race_check::stream_and_hook_check_deliver_exactly_once();
    } catch (const runner::Failure& failure) {
        std::cerr << failure.what() << "\n";
        return 101;
    }
    return 0;
}
