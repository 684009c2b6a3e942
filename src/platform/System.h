#pragma once

#include <functional>
#include <string>

#include "platform/LocalTime.h"

namespace vmc::platform {

// Run first of all, before anything opens a file. Opens the null device on any of the standard
// descriptors that the starter left closed, so that no later file lands on 1 or 2 and gets the encoder's
// messages written into it, and keeps the program's own standard output and error for the encoder when
// they are a terminal (the encoder otherwise writes to the null device). Ignores SIGPIPE. Drops a TMPDIR
// that is not an absolute path to a folder other than the root and the working directory, settles
// XDG_RUNTIME_DIR (see settleRuntimeFolder) and keeps the bus library from starting a session bus. Puts
// back the default handling of the signals the program relies on (SIGCHLD for the wait, SIGTERM,
// SIGINT and SIGHUP for ending it cleanly), whatever the starter left ignored or blocked. Ignores
// SIGTTOU and SIGTTIN, for the encoder's sake, and makes sure that a running encoder's whole tree is
// ended and the report folders removed when the program ends by exit(), a crash or any other signal
// whose default action ends it (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals...).
void prepareProcess();

// While set, `hook` runs first when the program ends by exit() (the toolkit's way out when it loses the
// display), before the running encoder is ended and the private folders removed: the one who holds a
// batch can finish it there as a request to end would. Never run from a signal handler. Empty clears it.
// Windows ends no program by exit() behind its back: there it is never run.
void onExitWhileBusy(std::function<void()> hook);

// A descriptor that becomes readable whenever SIGTERM, SIGINT or SIGHUP arrives, so that an event loop
// can end the program cleanly instead of dying on the spot; -1 where there is none (Windows).
// Installs the handlers on its first call.
int terminationRequests();
// Empties the descriptor; true when at least one request had arrived.
bool takeTerminationRequests();

// The process's current working directory as the operating system reports it (UTF-8).
std::string currentDirectory();

LocalTime localTimeNow();

// The variable's value (UTF-8), or empty when it is not set.
std::string environmentVariable(const std::string& name);

// The user's language as a locale code such as "de_DE" or "de_DE.UTF-8"; empty when none is set
// or the setting means "no language" ("C", "POSIX").
std::string systemLanguage();

// The full path of the running executable (UTF-8), or empty when the system does not tell.
std::string executablePath();

}  // namespace vmc::platform
