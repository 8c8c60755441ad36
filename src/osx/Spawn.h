#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace osx {

// How spawnProcess starts a program. Standard output and error are always
// inherited.
struct SpawnOptions {
  std::string directory;       // working directory; "" keeps the caller's
  bool stdinFromNull = false;  // standard input from /dev/null, else inherited
  bool newSession = false;     // detached from the caller's session
};

// Starts program with arguments (program itself becomes argv[0]) and the
// caller's environment with its process marks (ProcessMark.h), never
// through a shell, with the default reactions to SIGINT and SIGQUIT. Answers the child's process
// id, or -1 with error set to the system's error number when it could not be started.
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options, int& error);

// True when this process is in the foreground process group of the
// terminal its standard input, output or error refers to (started from a
// shell in a terminal, not in the background).
bool ownsTerminalForeground();

// Waits for the child to end, ignoring the terminal's interrupt and quit
// (SIGINT, SIGQUIT) meanwhile, which then reach only the child; the
// previous reactions are restored afterwards. Answers the wait status, or
// -1 when the child could not be waited for. Call with no other thread
// changing those reactions.
int waitIgnoringInterrupts(pid_t pid);

// Waits for the child on a background thread, so that a program nobody
// waits for leaves no zombie behind while this process runs on.
void reapInBackground(pid_t pid);

// True for an existing plain file that the caller may execute.
bool isExecutableFile(const std::string& path);

}  // namespace osx
