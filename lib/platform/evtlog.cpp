// Event log through syslog(3), or appended to the file KLIVM_EVTLOG_FILE.
#include "platform/evtlog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <initializer_list>

#include "platform/klivdg.h"
#include "platform/pathtrust.h"
#include "platform/startlog.h"

namespace {

bool g_registered = false;

const char *const WRONG_ARG_LOG = "Fatal Internal KLIVM error: Wrong argument\n";
const char *const WRONG_ARG_EVENT = "[KLIVM_004] Fatal Internal KLIVM error: Wrong argument\n";

void do_register() {
    if (g_registered) return;
    g_registered = true;
    openlog("KLIVM", LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

// Appends one record to the file path under the rule of a given path
// (pathtrust.h): a link of another user, a FIFO or device at the name, or a
// folder another user controls is refused. False when refused: the caller
// sends the record to syslog instead, and the log says once why.
bool write_to_file(const char *path, const char *type, int id, const char *text) {
    char line[2200];
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == '\n') len--;
    int n = snprintf(line, sizeof line, "%s %03d %.*s\n", type, id, (int)len, text);
    if (n < 0) return true;
    if (n >= (int)sizeof line) {
        n = (int)sizeof line - 1;
        line[n - 1] = '\n';
    }
    pt_why_t why;
    int fd = pt_open(path, O_WRONLY | O_CREAT | O_APPEND, 0600, PT_WRITE, &why);
    if (fd < 0) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            log_printf("ERROR:evlog[KLIVM_EVTLOG_FILE %s: its records go to syslog]\n", pt_text(path, why).c_str());
        return false;
    }
    const ssize_t w = write(fd, line, (size_t)n);  // one write: whole records even from many processes
    const int err = errno;
    close(fd);
    if (w != n) {
        // A record the file did not take (a full disk, a size limit) goes
        // to syslog as one the rule refused, and the log says so once.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            log_printf("ERROR:evlog[KLIVM_EVTLOG_FILE '%s': write: %s: its records go to syslog]\n", path,
                       w < 0 ? strerror(err) : "cut short");
        return false;
    }
    return true;
}

// True when a socket listens at path, as syslog(3) reaches it (datagram,
// else stream).
bool socket_listens(const char *path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof sa.sun_path) return false;
    strcpy(sa.sun_path, path);
    for (int type : std::initializer_list<int>{SOCK_DGRAM, SOCK_STREAM}) {
        int s = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        int rc = connect(s, (sockaddr *)&sa, sizeof sa);
        int e = errno;
        close(s);
        if (rc == 0) return true;
        if (e != EPROTOTYPE) return false;
    }
    return false;
}

}  // namespace

const char *evlog_sink_note(const char *socket_path) {
    const char *file = getenv("KLIVM_EVTLOG_FILE");
    if (file && file[0]) return nullptr;
    if (!socket_path) socket_path = _PATH_LOG;
    if (socket_listens(socket_path)) return nullptr;
    static char note[512];
    snprintf(note, sizeof note,
             STARTLOG_SINK_NOTE "nothing listens on %s. Set KLIVM_EVTLOG_FILE to a file name "
             "to keep them in that file.",
             socket_path);
    return note;
}

void evlog_register() { do_register(); }
void evlog_register2() { do_register(); }

int evlog_event_id(const char *text) {
    if (!text || strlen(text) < 10) return 0;
    int id = 0;
    for (int i = 7; i <= 9; i++) {
        if (!isdigit((unsigned char)text[i])) return 0;
        id = id * 10 + (text[i] - '0');
    }
    return id;
}

void evlog_report(int kind, const char *fmt, ...) {
    char text[LOG_LINE_MAX];
    const char *type;
    int prio;
    switch (kind) {
    case 0:
        type = "warning";
        prio = LOG_WARNING;
        break;
    case 1:
        type = "information";
        prio = LOG_INFO;
        break;
    default:
        type = "error";
        prio = LOG_ERR;
        break;
    }
    if (kind < 0 || kind > 4) {
        log_printf("%s", WRONG_ARG_LOG);
        snprintf(text, sizeof text, "%s", WRONG_ARG_EVENT);
    } else {
        va_list ap;
        va_start(ap, fmt);
        if (!fmt || log_vformat(text, sizeof text, fmt, ap) < 0) text[0] = '\0';
        va_end(ap);
    }
    int id = evlog_event_id(text);
    do_register();
    const char *file = getenv("KLIVM_EVTLOG_FILE");
    if (file && file[0] && write_to_file(file, type, id, text)) return;
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == '\n') len--;
    syslog(prio, "%.*s", (int)len, text);
}
