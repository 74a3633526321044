// Running a program to its end from a benchmark: an argument vector and an
// environment, its standard output (and, when asked, its error) to /dev/null.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

// The program's exit status (128 + the signal that ended it); its process id in *pid.
inline int spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, pid_t *pid = nullptr,
                 bool drop_stderr = false) {
    std::vector<char *> av, ev;
    for (auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    for (auto &e : env) ev.push_back(const_cast<char *>(e.c_str()));
    ev.push_back(nullptr);
    pid_t p = fork();
    if (p == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            if (drop_stderr) dup2(null, 2);
        }
        execve(av[0], av.data(), ev.data());
        _exit(127);
    }
    if (pid) *pid = p;
    int st = 0;
    waitpid(p, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace bench
