// Running the built programs with standard error kept, and several at once.
#ifndef KESTRANE_TESTS_RUN_UTIL_H
#define KESTRANE_TESTS_RUN_UTIL_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace testutil {

// Runs program as RunProgram does (seed 7, standard output captured), with
// its standard error written to err_path.
inline RunResult RunProgramWithError(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& err_path) {
    return RunProgram(program, args, cwd, "7", nullptr, err_path.c_str());
}

// Starts program once per argument list, all in cwd at the same time, and
// waits for them all; their results in the order of the lists (standard
// output in files, read back).
inline std::vector<RunResult> RunTogether(const std::string& program,
                                          const std::vector<std::vector<std::string>>& runs,
                                          const std::string& cwd) {
    std::vector<pid_t> pids;
    std::vector<std::string> outs;
    const std::string name = std::filesystem::path(program).filename().string();
    for (size_t i = 0; i < runs.size(); i++) {
        outs.push_back(cwd + "/.run" + std::to_string(i) + ".out");
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(outs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || chdir(cwd.c_str()) != 0) _exit(127);
            dup2(out, 1);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            setenv("KESTRANE_SEED", "7", 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(name.c_str()));
            for (const auto& a : runs[i])
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        pids.push_back(pid);
    }
    std::vector<RunResult> results(runs.size());
    for (size_t i = 0; i < pids.size(); i++) {
        int status = 0;
        if (pids[i] > 0 && waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status)) {
            results[i].exit_code = WEXITSTATUS(status);
        }
        results[i].out = ReadFile(outs[i]);
        std::filesystem::remove(outs[i]);
    }
    return results;
}

}  // namespace testutil

#endif
