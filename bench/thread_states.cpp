// How many threads of a process run at once while a command runs: the profile that tells a
// server running two jobs side by side from one whose jobs take turns.
//
//   vessora-bench-thread-states PID OUT COMMAND [ARGUMENT...]
//
// Runs COMMAND and, until it ends, looks at the state of every thread of process PID every
// 10 ms. A thread counts as running when the kernel has it running or ready to run (state R):
// a thread waiting for a lock, the disk or the network sleeps. OUT gets one line per count of
// running threads, "RUNNING SHARE" (the share of the samples that saw that many), then
// "samples N". Exits with COMMAND's status.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

/// The state letter of one thread's stat line: the field after the name, which is in
/// parentheses and may hold blanks.
char threadState(const std::string& stat) {
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

/// The threads of `pid` that are running or ready to run now.
int runningThreads(const std::string& pid) {
    const std::string tasks = "/proc/" + pid + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    int running = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/stat");
        std::string stat;
        if (std::getline(in, stat) && threadState(stat) == 'R')
            ++running;
    }
    closedir(dir);
    return running;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PID OUT COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const std::string pid = argv[1];
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[3], std::strerror(errno));
        _exit(127);
    }
    std::map<int, long> seen;
    long samples = 0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            std::perror("waitpid");
            return 1;
        }
        ++seen[runningThreads(pid)];
        ++samples;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ostringstream text;
    for (const auto& [running, count] : seen)
        text << running << ' ' << static_cast<double>(count) / static_cast<double>(samples) << '\n';
    text << "samples " << samples << '\n';
    std::ofstream out(argv[2]);
    out << text.str();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
