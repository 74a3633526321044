// A stand-in for the configuration engine (and the query program) behind
// arrcmd. It records its argument vector, the environment variables of the
// check pass and every answer it reads into "<its path>.log", then follows the
// script in "<its path>.script", one command a line:
//   out TEXT      TEXT and a line feed on standard output
//   outraw TEXT   TEXT without a line end
//   ask TEXT      a prompt: the prompt mark and TEXT, without a line end
//   outcrlf TEXT  TEXT, carriage return and line feed
//   keep TEXT     TEXT and a line feed kept back, as a full output buffer keeps them
//   send [N]      the first N bytes kept back (all of them without N), written at once
//   hold FIFO     records "held" and its process id ("pid=N"), then waits until
//                 the test has opened and closed FIFO
//   err TEXT      TEXT and a line feed on standard error
//   errfill N     N bytes of error lines before anything else is read
//   read          one line of standard input, recorded as "stdin=<line>" (and
//                 "stdin ended" when the input ended there)
//   exit N        ends with N (default 0 at the end of the script)
//   kill          ends by SIGKILL
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 99;
    self[n] = '\0';
    std::string base = self;
    FILE *log = fopen((base + ".log").c_str(), "a");
    if (!log) return 98;
    fprintf(log, "start argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) fprintf(log, "argv[%d]=%s\n", i, argv[i]);
    for (const char *v : {"KLIVC_NO_EXE", "KLIVC_CTX_CHK", "KLIVC_LOG"}) {
        const char *val = getenv(v);
        fprintf(log, "env %s=%s\n", v, val ? val : "<unset>");
    }
    fflush(log);
    std::ifstream script(base + ".script");
    std::string line, kept;
    int code = 0;
    while (std::getline(script, line)) {
        std::string cmd = line.substr(0, line.find(' '));
        std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (cmd == "out") printf("%s\n", arg.c_str());
        else if (cmd == "outraw") printf("%s", arg.c_str());
        else if (cmd == "ask") printf("%c%s", '\0', arg.c_str());
        else if (cmd == "outcrlf") printf("%s\r\n", arg.c_str());
        else if (cmd == "keep") kept += arg + "\n";
        else if (cmd == "send") {
            fflush(stdout);
            size_t n = arg.empty() ? kept.size() : std::min(kept.size(), static_cast<size_t>(atol(arg.c_str())));
            for (size_t off = 0; off < n;) {
                ssize_t w = write(1, kept.data() + off, n - off);
                if (w <= 0) return 97;
                off += static_cast<size_t>(w);
            }
            kept.erase(0, n);
        } else if (cmd == "hold") {
            fprintf(log, "held\npid=%d\n", static_cast<int>(getpid()));
            fflush(log);
            int fd = open(arg.c_str(), O_RDONLY);
            char c;
            while (fd >= 0 && read(fd, &c, 1) > 0) {
            }
            if (fd >= 0) close(fd);
        } else if (cmd == "err") fprintf(stderr, "%s\n", arg.c_str());
        else if (cmd == "errfill") {
            long left = atol(arg.c_str());
            std::string l(99, 'e');
            for (; left > 0; left -= 100) fprintf(stderr, "%s\n", l.c_str());
        } else if (cmd == "read") {
            fflush(stdout);
            std::string in;
            int c;
            while ((c = getchar()) != EOF && c != '\n') in += static_cast<char>(c);
            fprintf(log, "stdin=%s\n", in.c_str());
            if (c == EOF) fprintf(log, "stdin ended\n");
            fflush(log);
        } else if (cmd == "exit") {
            code = atoi(arg.c_str());
            break;
        } else if (cmd == "kill") {
            fflush(stdout);
            fflush(stderr);
            raise(SIGKILL);
        }
        fflush(stdout);
        fflush(stderr);
    }
    fprintf(log, "exit=%d\n", code);
    fclose(log);
    return code;
}
