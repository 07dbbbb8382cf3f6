/*
 * Runs the registered check through the runner, then ends the process with the runner's result.
 */
#include "platform/process/own_process.hpp"
#include "race_check/check_registry.hpp"
#include "runner/runner_main.hpp"

int main(int argc, char** argv) {
    platform::end_process(runner::run_process({"stream_hook_race", race_check::check_registry()}, argc, argv));
}
