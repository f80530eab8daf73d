#pragma once
// Starting one kernel: the port test, the execute-bit repair and the child process itself.

#include "src/main/kernel/state.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace torvelin {

inline constexpr std::uint16_t KERNEL_PORT_FIRST = 42131;
inline constexpr std::uint16_t KERNEL_PORT_LAST = 42139;
// Tells the kernel which kind of shell started it.
inline constexpr const char* SHELL_KIND = "webkitgtk";

using PortCandidate = std::optional<std::uint16_t>;

// The nine fixed ports, then one launch in which the kernel picks its own port.
std::vector<PortCandidate> port_candidates();

// Whether a listener can be bound to 127.0.0.1:port right now.
bool port_is_free(std::uint16_t port);

// The mode a kernel executable without any execute bit gets: execute permission for whoever may
// read it (0644 becomes 0755, 0600 becomes 0700; set-id and sticky bits are dropped). Nothing when
// an execute bit is set already or nobody may read the file.
std::optional<mode_t> repaired_exe_mode(mode_t mode);

// Applies repaired_exe_mode to the file; failures are left for the launch to meet.
void repair_execute_bit(std::filesystem::path const& exe);

// Starts the kernel for one candidate; on success the child, its pid and its tail thread are in place.
// The error is the operating system's description followed by " (os error N)". Any thread will do;
// the start thread has the UI thread call it, where the exit begins (see start_thread.cc).
std::expected<void, std::string> spawn_kernel(KernelState& state, std::filesystem::path const& kernel_dir,
                                              PortCandidate port);

} // namespace torvelin
