// What the check relies on of the product: its command words and argument
// lists, the environment every child gets, and the files the listener writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace product {

// Environment of every product child (HOME and USERPROFILE: the sandbox root;
// DORV_HOME: root/.dorv), and the session variable of hook-check.
inline constexpr const char* home_variable = "HOME";
inline constexpr const char* user_profile_variable = "USERPROFILE";
inline constexpr const char* dorv_home_variable = "DORV_HOME";
inline constexpr const char* session_variable = "QUARN_SESSION_ID";

// Layout under the sandbox root.
inline constexpr const char* dorv_directory = ".dorv";
inline constexpr const char* agents_directory = "quarnhold";  // DORV_HOME/quarnhold/<agent>/
inline constexpr const char* info_file = "info.json";         // holds the string member session_id
inline constexpr const char* session_member = "session_id";

// The host assistant's settings files laid into the sandbox.
inline constexpr const char* host_directory = ".claude";
inline constexpr const char* host_settings_file = "settings.json";
inline constexpr const char* host_live_ids_file = "LIVE_AGENT_IDS.json";
inline constexpr const char* host_live_ids_text = R"({"ids":[],"last_used":""})";

// The scenario's timings. The listener writes info.json within the settle
// pause; hook-check runs the gap after send has exited; the body is awaited in
// either output for the surfacing wait; stop makes the listener exit within the
// exit wait. The listener's pulse interval is passed on its command line.
inline constexpr std::chrono::milliseconds settle_pause{500};
inline constexpr std::chrono::milliseconds send_to_hook_gap{50};
inline constexpr std::chrono::milliseconds surfacing_wait{2000};
inline constexpr std::chrono::milliseconds surfacing_poll{100};
inline constexpr std::chrono::milliseconds listener_exit_wait{12000};
inline constexpr std::chrono::milliseconds listener_exit_poll{200};
inline constexpr const char* pulse_interval = "10";  // milliseconds
// The check reads info.json once, at the end of the settle pause. The stress
// program waits on for it, looking every info poll, up to the info wait: a
// listener that starts slowly (a loaded machine, an emulator) is still judged.
inline constexpr std::chrono::milliseconds info_wait{5000};
inline constexpr std::chrono::milliseconds info_poll{10};

// The bounds on what the product may do to the check. send and hook-check
// each run at most the child bound (a slow product that works still passes);
// stop at most the stop bound, or the child bound when that is smaller. Once
// a child has exited, its pipes are read for the grace more (a process it
// left behind may hold them), and the listener's readers get the same grace
// after the listener has ended.
inline constexpr std::chrono::seconds default_child_bound{120};
inline constexpr std::chrono::seconds stop_bound{30};
inline constexpr std::chrono::milliseconds grace_after_exit{1000};
inline constexpr std::size_t child_output_cap = std::size_t{16} << 20;     // each stream of send and hook-check
inline constexpr std::size_t listener_output_cap = std::size_t{64} << 20;  // the listener's lines
inline constexpr std::size_t info_file_limit = std::size_t{1} << 20;
inline constexpr std::size_t shown_text_limit = std::size_t{64} << 10;  // product text in one failure message

// Command words.
inline constexpr const char* poll_command = "poll";
inline constexpr const char* listen_word = "listen";
inline constexpr const char* send_command = "send";
inline constexpr const char* hook_check_command = "hook-check";
inline constexpr const char* stop_command = "stop";
inline constexpr const char* sender_name = "racesender";

// The stream listener: keeps running until stopped, writes info.json within
// the settle pause, prints delivered bodies as lines on standard output.
inline std::vector<std::string> listener_arguments(const std::string& agent) {
    return {poll_command, agent, listen_word, "--setup", "--pulse-interval", pulse_interval};
}

// send: the body and one line feed on standard input; exits 0.
inline std::vector<std::string> send_arguments(const std::string& agent) { return {send_command, agent, sender_name}; }

// hook-check: {"session_id":"<id>"} on standard input, the session variable
// set; always exits 0 and prints a body it delivers.
inline std::vector<std::string> hook_check_arguments() { return {hook_check_command}; }

// stop: makes the listener exit within the exit wait.
inline std::vector<std::string> stop_arguments(const std::string& agent) { return {stop_command, agent}; }

}  // namespace product
