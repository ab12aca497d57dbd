#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vessora::test {

/// What one run of vessora-prep left behind.
struct PrepResult {
    /// The exit status; 128 + the signal when a signal ended it; -1 when it had to be killed
    /// because it outlived its time limit.
    int status = -1;
    std::string out;
    std::string err;
    /// From the start to the end of the process.
    std::chrono::steady_clock::duration took{};
    /// When each line of standard output arrived, measured from the start.
    std::vector<std::chrono::steady_clock::duration> lineTimes;
};

/// How to start vessora-prep.
struct PrepLaunch {
    std::vector<std::string> args;
    /// The program to run; empty: the vessora-prep of this build.
    std::string program;
    /// Runs it as this user and group (with no supplementary groups) when not negative.
    int uid = -1;
    /// Added to the environment, or replacing a variable of the same name: "NAME=value".
    std::vector<std::string> setEnv;
    /// Put before the program, e.g. {"valgrind", "--error-exitcode=99"}.
    std::vector<std::string> wrapper;
    /// Killed (and the result's status -1) when it runs longer than this.
    std::chrono::seconds limit{120};
    /// Called with each complete line of standard output as it arrives.
    std::function<void(const std::string&)> onLine;
    /// Called with the process id once it runs (to signal it from onLine).
    std::function<void(int)> onStart;
};

/// Makes `launch` kill its process (SIGKILL) at the first line of its standard output for which
/// `at` is true, and set `killed` then (which must outlive the run). Replaces its onStart and
/// onLine.
void killAtLine(PrepLaunch& launch, bool& killed, std::function<bool(const std::string&)> at);
/// The same with `signal` (once), at the first such line: the process goes on to answer it.
void signalAtLine(PrepLaunch& launch, int signal, bool& sent,
                  std::function<bool(const std::string&)> at);

/// Runs the vessora-prep of this build and collects both outputs as they come.
PrepResult runPrep(const PrepLaunch& launch);

/// The path of the vessora-prep of this build.
std::string prepProgram();

/// The path of the vessora of this build.
std::string vessoraProgram();

/// Runs `vessora -C DIR ARGS...` of this build as `launch` says (its program and arguments
/// replaced).
PrepResult runVessora(const std::string& dir, const std::vector<std::string>& args,
                      PrepLaunch launch = {});

} // namespace vessora::test
