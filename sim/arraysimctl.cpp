// arraysimctl: sends control lines to a running arraysim and prints the answers.
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "outcheck.h"
#include "server.h"

// Joins its arguments into one command line, or reads many from standard input, and sends them
// over a Unix stream socket to the simulator. Each command goes out only after the previous answer
// has been read to its closing "ok" or "err" line. The lines before that are the answer's text and
// go to standard output, the error text to standard error. The worst result of the run becomes the
// status: 0, 1 for a refused command, 2 for a failed connection or bad usage.
static const char kUsage[] =
    "usage: arraysimctl [-c ctlsocket] command [words...]\n"
    "       arraysimctl [-c ctlsocket] -      (one command per line from standard input)\n"
    "commands: ping, load FILE, save [FILE], state, log [clear | file PATH|off], devices, faults,\n"
    "          clock [manual|real], advance MS, counters [clear],\n"
    "          fault KIND [serial=N] [dev=NAME] [op=N] [count=N] [options], fault clear [ID], shutdown,\n"
    "          pairs, pair add PSERIAL PLDEV SSERIAL SLDEV [options],\n"
    "          pair set|raise|swap|del PSERIAL PLDEV [mu=N] [kind=rc|lc] [options],\n"
    "          io SERIAL LDEV [read=[+]N] [write=[+]N] [hit=[+]N],\n"
    "          OBJECT add|set|del|list SERIAL [words...] (a configuration object: nvm, nvm-ns, server, ...)\n";

// Sends one line; prints the answer; returns 0 for "ok", 1 for "err", 2 when the connection failed.
static int one(int fd, const std::string &line) {
    std::string l = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the program. A short send counts as a lost connection too.
    if (send(fd, l.data(), l.size(), MSG_NOSIGNAL) != ssize_t(l.size())) return 2;
    std::string buf;
    for (;;) {
        size_t nl;
        // One recv may bring several lines or part of one. Only complete lines are taken; a rest
        // such as "o" stays in buf until "k" and the newline arrive.
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string a = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (a == "ok") return 0;
            if (a.rfind("err ", 0) == 0) {
                fprintf(stderr, "arraysimctl: %s\n", a.c_str() + 4);
                return 1;
            }
            printf("%s\n", a.c_str());
        }
        char b[65536];
        ssize_t n = recv(fd, b, sizeof b, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the peer closed before a closing line came, so the answer is incomplete even if
        // some of its lines were printed.
        if (n <= 0) return 2;
        buf.append(b, size_t(n));
    }
}

int main(int argc, char **argv) {
    std::string ctl = sim::default_ctl_path();
    int i = 1;
    // The socket option is recognised only as the first argument; later words belong to the
    // command.
    if (i + 1 < argc && strcmp(argv[i], "-c") == 0) {
        ctl = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (strcmp(argv[i], "-h") == 0) {
        fputs(kUsage, stdout);
        return sim::out_end("arraysimctl", 0, false);
    }
    // A command is a word; "-" alone reads them from standard input.
    if (argv[i][0] == '-' && argv[i][1]) {
        fprintf(stderr, "arraysimctl: unknown option '%s'\n", argv[i]);
        fputs(kUsage, stderr);
        return 2;
    }
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Equal length is refused too, since strcpy below also needs room for the terminating null.
    if (ctl.size() >= sizeof a.sun_path) {
        fprintf(stderr, "arraysimctl: socket path too long\n");
        return 2;
    }
    strcpy(a.sun_path, ctl.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (sockaddr *)&a, sizeof a) < 0) {
        fprintf(stderr, "arraysimctl: cannot connect to %s: %s\n", ctl.c_str(), strerror(errno));
        return 2;
    }
    int rc = 0;
    if (strcmp(argv[i], "-") == 0 && i + 1 == argc) {
        std::string line;
        // A refused command doesn't stop the ones after it, but a lost connection does. The
        // highest code is kept: results 0, 1, 0 end as 1.
        while (rc != 2 && std::getline(std::cin, line))
            if (!line.empty()) rc = std::max(rc, one(fd, line));
    } else {
        std::string line;
        // Words are joined by single spaces, so the shell's quoting is lost: "a b" as one argument
        // arrives as two words.
        for (; i < argc; ++i) line += std::string(line.empty() ? "" : " ") + argv[i];
        rc = one(fd, line);
    }
    close(fd);
    // An order's answer is "ok" alone, which is not printed: what a failed
    // output lost is the answer of a query.
    return sim::out_end("arraysimctl", rc, rc != 0);
}
