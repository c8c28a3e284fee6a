// The real qtx4720-cli started as its own process with the simulated board's library, its
// standard output and error in files of a scratch directory; for tests that run, signal or kill
// the program as a user or a script would.
#pragma once

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ScratchDir.h"

struct LoggerProcess {
    pid_t pid = -1;
    std::string out;
    std::string err;
    // Where standard output goes instead of the scratch file `out`: a path (such as /dev/full),
    // or nowhere when empty (the descriptor closed).
    std::optional<std::string> stdoutTo;

    // `variables` ("NAME=value") are set and `unset` removed in the child only.
    void Start(const ScratchDir &dir, const std::vector<std::string> &args,
               const std::vector<std::string> &variables = {}, const std::vector<std::string> &unset = {})
    {
        out = dir.File("stdout");
        err = dir.File("stderr");
        pid = fork();
        if (pid != 0)
            return;
        for (const std::string &name : unset)
            unsetenv(name.c_str());
        for (const std::string &v : variables)
            putenv(const_cast<char *>(v.c_str()));
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        if (stdoutTo && stdoutTo->empty()) {
            close(1);
        } else {
            const int o = stdoutTo ? open(stdoutTo->c_str(), O_WRONLY)
                                   : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
        }
        std::vector<std::string> all = {QTX_CLI_PROGRAM, "--library", QTX_SIM_LIBRARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    // The exit status, or 1000 + the signal that ended the program.
    int Wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    int Run(const ScratchDir &dir, const std::vector<std::string> &args,
            const std::vector<std::string> &variables = {})
    {
        Start(dir, args, variables);
        return Wait();
    }
};
