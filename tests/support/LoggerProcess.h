// The real qtx4720-cli started as its own process with the simulated board's library, its
// standard output and error in files of a scratch directory; for tests that run, signal or kill
// the program as a user or a script would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <map>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ScratchDir.h"

struct LoggerProcess {
    // What Wait returns for a program that Kill ended.
    static constexpr int KILLED = 1009;

    std::string out;
    std::string err;
    // Where standard output goes instead of the scratch file `out`: a path (such as /dev/full),
    // or nowhere when empty (the descriptor closed).
    std::optional<std::string> stdoutTo;

#ifdef _WIN32
    DWORD pid = 0;
    HANDLE process = nullptr;

    LoggerProcess() = default;
    LoggerProcess(const LoggerProcess &) = delete;
    LoggerProcess &operator=(const LoggerProcess &) = delete;
    ~LoggerProcess()
    {
        if (process != nullptr)
            CloseHandle(process);
    }

    // `variables` ("NAME=value") are set and `unset` removed in the child only.
    void Start(const ScratchDir &dir, const std::vector<std::string> &args,
               const std::vector<std::string> &variables = {}, const std::vector<std::string> &unset = {})
    {
        out = dir.File("stdout");
        err = dir.File("stderr");
        std::vector<std::string> all = {QTX_CLI_PROGRAM, "--library", QTX_SIM_LIBRARY};
        all.insert(all.end(), args.begin(), args.end());
        std::wstring commandLine;
        for (const std::string &a : all)
            commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(a));
        std::wstring environment = Environment(variables, unset);

        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE e = CreateFileW(Wide(err).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE o = INVALID_HANDLE_VALUE; // standard output closed
        if (!stdoutTo || !stdoutTo->empty())
            o = CreateFileW(Wide(stdoutTo ? *stdoutTo : out).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherited, stdoutTo ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = o;
        startup.hStdError = e;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           environment.data(), nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            process = started.hProcess;
            pid = started.dwProcessId;
        }
        if (o != INVALID_HANDLE_VALUE)
            CloseHandle(o);
        if (e != INVALID_HANDLE_VALUE)
            CloseHandle(e);
    }

    // The exit code; 127 when the program did not start.
    int Wait()
    {
        if (process == nullptr)
            return 127;
        WaitForSingleObject(process, INFINITE);
        DWORD code = 127;
        GetExitCodeProcess(process, &code);
        return static_cast<int>(code);
    }

    bool Running() const { return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

    // Ends the program at once, as kill -9 does: TerminateProcess.
    void Kill()
    {
        if (process != nullptr)
            TerminateProcess(process, KILLED);
    }

private:
    static std::wstring Wide(const std::string &text)
    {
        const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
        return wide;
    }

    // One argument as the C runtime's command-line parser splits it again.
    static std::wstring Quoted(const std::wstring &arg)
    {
        if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
            return arg;
        std::wstring quoted = L"\"";
        size_t backslashes = 0;
        for (const wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            quoted += c;
        }
        quoted.append(2 * backslashes, L'\\');
        return quoted + L"\"";
    }

    // This process's environment with the changes, as CreateProcessW takes it: sorted, each
    // "NAME=value" ended by a null, the block by another.
    static std::wstring Environment(const std::vector<std::string> &variables, const std::vector<std::string> &unset)
    {
        const auto upper = [](std::wstring name) {
            std::transform(name.begin(), name.end(), name.begin(), ::towupper);
            return name;
        };
        std::map<std::wstring, std::wstring> entries; // by the name in capitals: Windows ignores case
        wchar_t *const block = GetEnvironmentStringsW();
        for (const wchar_t *entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos)
                entries[upper(text.substr(0, equals))] = text;
        }
        FreeEnvironmentStringsW(block);
        for (const std::string &name : unset)
            entries.erase(upper(Wide(name)));
        for (const std::string &v : variables) {
            const std::wstring text = Wide(v);
            entries[upper(text.substr(0, text.find(L'=')))] = text;
        }
        std::wstring result;
        for (const auto &entry : entries)
            result += entry.second + L'\0';
        return result + L'\0';
    }

public:
#else
    pid_t pid = -1;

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

    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    void Kill() { kill(pid, SIGKILL); }
    static_assert(KILLED == 1000 + SIGKILL);
#endif

    int Run(const ScratchDir &dir, const std::vector<std::string> &args,
            const std::vector<std::string> &variables = {})
    {
        Start(dir, args, variables);
        return Wait();
    }
};
