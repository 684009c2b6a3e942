// Stands in for an encoder that ignores the request to end (SIGTERM), for the stop benchmark: it writes
// the start of its output (the last argument) and holds it open, creates the file BENCH_ENCODER_STARTED
// names to say it runs, and waits until it is killed.
//   bench_stubborn_encoder ARGUMENT... OUTPUT

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>

namespace {

// Returns the file, still open.
int create(const char* path, const char* bytes, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fd;
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written <= 0) break;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, SIG_IGN);
    static const char kStart[] = "the start of an output that is never finished";
    // Held open, as the encoder holds what it writes.
    if (argc > 1) create(argv[argc - 1], kStart, sizeof kStart - 1);
    if (const char* started = std::getenv("BENCH_ENCODER_STARTED")) ::close(create(started, "", 0));
    for (;;) ::pause();
}
