/*
 * Prepares the process, hands the arguments to stress_main and ends the process with the status it
 * returns.
 */
#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/process/own_process.hpp"
#include "platform/thread.hpp"
#include "race_check/product_path.hpp"
#include "stress/stress_main.hpp"

int main(int argc, char** argv) {
    platform::set_current_thread_name("main");
    platform::install_fault_handlers();
    platform::set_binary_standard_streams();
    auto arguments = platform::process_arguments(argc, argv);
    // Only what follows the first argument reaches stress_main.
    arguments.erase(arguments.begin());
    platform::end_process(stress::stress_main(arguments, race_check::product_executable));
}
