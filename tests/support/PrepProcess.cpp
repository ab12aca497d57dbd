/*
 * Launches vessora or vessora-prep as a child process and collects its output, the arrival time of
 * each line and its exit status into a PrepResult. The child runs with pipes on its standard
 * output and error, an optional changed user, a time limit and extra environment. runPrep drives
 * everything, and runVessora fills in the program and its -C folder. signalAtLine installs onStart
 * and onLine callbacks that runPrep calls, so the child is signalled when a chosen output line
 * appears.
 */
#include "PrepProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vessora::test {

std::string prepProgram() {
    return VESSORA_PREP;
}

std::string vessoraProgram() {
    return VESSORA_PROGRAM;
}

PrepResult runVessora(const std::string& dir, const std::vector<std::string>& args,
                      PrepLaunch launch) {
    launch.program = vessoraProgram();
    launch.args = {"-C", dir};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return runPrep(launch);
}

void signalAtLine(PrepLaunch& launch, int signal, bool& sent,
                  std::function<bool(const std::string&)> at) {
    // The pid lives in a shared atomic so both callbacks see the value that onStart stores. sent
    // is held by reference, so the caller's bool must outlive the run, and the signal is sent
    // once, at the first matching line.
    auto pid = std::make_shared<std::atomic<int>>(0);
    launch.onStart = [pid](int started) { *pid = started; };
    launch.onLine = [pid, signal, at = std::move(at), &sent](const std::string& line) {
        if (!sent && *pid > 0 && at(line)) {
            ::kill(*pid, signal);
            sent = true;
        }
    };
}

void killAtLine(PrepLaunch& launch, bool& killed, std::function<bool(const std::string&)> at) {
    signalAtLine(launch, SIGKILL, killed, std::move(at));
}

PrepResult runPrep(const PrepLaunch& launch) {
    using Clock = std::chrono::steady_clock;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("cannot create the pipes for vessora-prep");
    std::vector<std::string> words = launch.wrapper;
    words.push_back(launch.program.empty() ? prepProgram() : launch.program);
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> environment;
    // An inherited entry whose name up to the = matches a setEnv entry is dropped, and setEnv is
    // appended afterwards, so setEnv overrides inherited values.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto sameName = [&](const std::string& set) {
            return set.substr(0, set.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
        };
        if (std::none_of(launch.setEnv.begin(), launch.setEnv.end(), sameName))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), launch.setEnv.begin(), launch.setEnv.end());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork for vessora-prep");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        if (launch.uid >= 0) {
            const gid_t none[1] = {};
            // Supplementary groups and the group are changed before the user, since a process that
            // has given up root can no longer change them. A failure here exits with 126, and a
            // failed exec exits with 127.
            if (setgroups(0, none) != 0 || setresgid(launch.uid, launch.uid, launch.uid) != 0 ||
                setresuid(launch.uid, launch.uid, launch.uid) != 0)
                _exit(126);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write ends so that reads see end of file once every holder of those
    // ends, the child included, has exited.
    close(out[1]);
    close(err[1]);
    if (launch.onStart)
        launch.onStart(pid);

    PrepResult r;
    std::string pending;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // The wait is whatever remains of the limit, so 239.5 s elapsed of 240 gives 500 ms. At
        // zero the child is killed and reading stops.
        const auto left = launch.limit - (Clock::now() - started);
        const int wait =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        if (wait <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (pollfd& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(f.fd, buffer, sizeof buffer);
            // A read of zero or an error ends that stream, and the loop runs until both streams
            // are closed.
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
                --open;
                continue;
            }
            if (f.fd == err[0]) {
                r.err.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            r.out.append(buffer, static_cast<std::size_t>(n));
            pending.append(buffer, static_cast<std::size_t>(n));
            // Only complete stdout lines reach onLine, each with its time recorded. A final line
            // without a newline stays in out but is never passed on.
            for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                r.lineTimes.push_back(Clock::now() - started);
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (launch.onLine)
                    launch.onLine(line);
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.took = Clock::now() - started;
    // A timeout reports -1. A signal gives 128 plus its number, so a SIGKILL from killAtLine
    // reports 137.
    if (killed)
        r.status = -1;
    else
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace vessora::test
