#pragma once
// Runs the built kestrivo executable and captures what it prints.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int exit_code = -1;
    pid_t pid = -1;  // the process that ran, for traces it may have left under its id
};

namespace test_support {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `env` entries are "NAME=value" added to the environment, or "-NAME" to remove a variable.
inline ProgramRun run_program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                              const std::string& exe = KESTRIVO_EXE) {
    char out_path[] = "/tmp/kestrivo_out_XXXXXX";
    char err_path[] = "/tmp/kestrivo_err_XXXXXX";
    int out_fd = mkstemp(out_path);
    int err_fd = mkstemp(err_path);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        setenv("NO_COLOR", "1", 1);
        for (const std::string& e : env) {
            if (!e.empty() && e[0] == '-') {
                unsetenv(e.c_str() + 1);
            } else {
                size_t eq = e.find('=');
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    ProgramRun run;
    run.pid = pid;
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    unlink(out_path);
    unlink(err_path);
    return run;
}

// Runs the executable with `dir` as its working directory.
inline ProgramRun run_program_in(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> full{"-C", dir, KESTRIVO_EXE};
    full.insert(full.end(), args.begin(), args.end());
    return run_program(full, {}, "/usr/bin/env");
}

// A fresh directory under /tmp, removed with its content at the end of the test.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/kestrivo_test_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        (void)std::system(cmd.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace test_support
