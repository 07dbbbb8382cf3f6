#include "race_check/check_registry.hpp"
#include "runner/runner_main.hpp"

int main(int argc, char** argv) { return runner::run_process(race_check::check_registry(), argc, argv); }
