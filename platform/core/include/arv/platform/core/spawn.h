// Starting programs hidden and detached: a new session, no controlling terminal, standard streams
// on /dev/null and no other inherited descriptor, default signal handling. The caller never waits
// for the program; a thread of ours collects its exit so that no zombie is left behind, which also
// means the returned pid is for information only (do not wait on it).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace arv {

// Runs program with args (the arguments only; argv[0] is the program path, filled in here). An
// empty workingDir keeps the caller's current folder. Returns the pid, or -1 with *error set when the program could not be started.
pid_t SpawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workingDir = {}, std::string* error = nullptr);

// The running program's own file (from /proc/self/exe). When the file was replaced while we ran,
// the path of the replacement is returned.
std::filesystem::path OwnExecutable(std::string* error = nullptr);

// Starts this program again with args, detached. The caller releases its single-instance lock
// first and ends right after.
pid_t RestartSelf(const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace arv
