// Local channel: client attach, request and reply; the manager's endpoint,
// receiver thread, handler table and dispatch.
#include "manager/klivmc.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "access/klivpprc.h"
#include "platform/clock.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/evhandoff.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"
#include "platform/sense.h"
#include "platform/sklivmp.h"

namespace {
cm_lep_t g_cm_lep;
alignas(8) unsigned char g_cm_msgbuf[CM_MSG_MAX];
cm_lrcvf_t cm_lrcvf[CM_NTYPES];   // the handlers, by message type (cm_entf)
cm_rejinfo_t cm_rejinfo{};
}  // namespace
cm_lep_t &cm_lep() { return g_cm_lep; }
unsigned char *cm_msgbuf() { return g_cm_msgbuf; }

const cm_rejinfo_t *cm_rejection() { return &cm_rejinfo; }

namespace {

constexpr int OPEN_TRIES = 15;
constexpr int OPEN_GAP_TICKS = 20;
constexpr int RSP_SLICE_MS = 60000;
constexpr int STDIN_LINE = 512;

// The reader thread's line of standard input (interactive mode attached).
char g_line[STDIN_LINE + 2];
int g_linelen = 0;
int g_linepos = 0;
bool g_line_eof = false;   // end of input before any character
int g_donefd = -1;         // signalled by the reader thread when the line is there

// Requests that fail the sender check, logged once per user and minute.
LogLimit g_invalid_lim("ERROR:cm_recv[Invalid_reqmsg]");
// Bad requests of valid senders, also once per user and minute.
LogLimit g_type_lim("ERROR:cm_recv[Invalid_msg type]");
LogLimit g_noentry_lim("NO ENTRY (* cm_lrcvf[])() function");
LogLimit g_size_lim("Invalid message size");
// Every limiter of the senders' lines, for the counts at the minute's end.
constexpr int SENDER_LIMS = 16;
std::mutex g_lims_mu;
LogLimit *g_lims[SENDER_LIMS] = {&g_invalid_lim, &g_type_lim, &g_noentry_lim, &g_size_lim};
int g_nlims = 4;

void flush_sender_lines(bool all) {
    std::lock_guard<std::mutex> lk(g_lims_mu);
    for (int i = 0; i < g_nlims; i++) g_lims[i]->flush(all);
}

void register_lim(LogLimit &lim) {
    std::lock_guard<std::mutex> lk(g_lims_mu);
    bool known = false;
    for (int i = 0; i < g_nlims && !known; i++) known = g_lims[i] == &lim;
    if (!known && g_nlims < SENDER_LIMS) g_lims[g_nlims++] = &lim;
}

bool same_name(const cm_addr_t &a, const cm_addr_t &b) {
    return strncmp(a.name, b.name, CM_ADDR_NAME) == 0;
}

// The socket path of an address (cm_addr_path), kept for the next message:
// one peer sends or answers message after message, and its path changes
// only with its name or the root. Null when the name makes none.
struct path_memo_t {
    char name[CM_ADDR_NAME] = {};
    char path[CM_PATH_MAX] = {};
    unsigned root = 0;   // osd_root_gen() of the path; 0 none yet
    bool ok = false;
};
const char *memo_path(path_memo_t &m, const cm_addr_t *a) {
    if (m.root == 0 || m.root != osd_root_gen() || strncmp(m.name, a->name, CM_ADDR_NAME) != 0) {
        memcpy(m.name, a->name, CM_ADDR_NAME);
        m.ok = cm_addr_path(a, m.path) == 0;
        m.root = osd_root_gen();
    }
    return m.ok ? m.path : nullptr;
}

// Where a datagram the client read came from: the manager's socket or not,
// and, from there, whether its sender is root's or the manager's user's.
enum class from_t { manager, foreign, impostor };

from_t reply_source() {
    thread_local path_memo_t mgr;
    const char *path = memo_path(mgr, cm_mgr_addr());
    if (!path || strcmp(path, cm_lep().src_path) != 0) return from_t::foreign;
    const cm_cred_t &c = cm_lep().src_cred;
    return c.valid && cm_trusted_uid(c.uid) ? from_t::manager : from_t::impostor;
}

// A reply from the manager's own socket sent by a process of another user
// (a socket put in the manager's place): refused, with the socket and the
// user named. No reply of the manager can come after it.
void refuse_impostor() {
    char path[CM_PATH_MAX];
    if (cm_addr_path(cm_mgr_addr(), path) != 0) path[0] = '\0';
    const cm_cred_t &c = cm_lep().src_cred;
    const int uid = c.valid ? (int)c.uid : -1;
    log_printf("ERROR:cm_sndrcv[reply on '%s' sent by uid %d, not by root or the manager's user: refused]\n", path,
               uid);
    scmcl_note_foreign(path, uid);
}

// Datagrams that a client waiting for a reply read and dropped: any local
// user may send them to its socket (another sender, another request's type,
// a wrong length). They fail nothing, so they are told once the command's
// outcome is known and heads its log entry: the first one's line and the
// count, at the end of the command's run (cm_report_dropped) or at the close.
struct dropped_t {
    int count = 0;
    const char *who = "";
    int uid = -1;
    std::string from;
    int type = 0;
    bool typed = false;   // a whole header was read (its type is known)
};
dropped_t g_dropped;
std::mutex g_dropped_mu;   // a command ended by a signal may tell them from another thread

void drop_datagram(const char *who, const cm_msghdr_t *h) {
    std::lock_guard<std::mutex> lk(g_dropped_mu);
    if (g_dropped.count++ > 0) return;
    const cm_cred_t &c = cm_lep().src_cred;
    g_dropped.who = who;
    g_dropped.uid = c.valid ? (int)c.uid : -1;
    g_dropped.from = cm_lep().src_path[0] ? cm_lep().src_path : "an unnamed socket";
    g_dropped.typed = h != nullptr;
    g_dropped.type = h ? (int)h->type : 0;
}

void report_dropped() {
    dropped_t d;
    {
        std::lock_guard<std::mutex> lk(g_dropped_mu);
        std::swap(d, g_dropped);
    }
    if (d.count == 0) return;
    if (d.typed)
        log_printf("WARNING:%s[a datagram of uid %d from '%s' (type %d) is no reply to this request: dropped, "
                   "the wait goes on]\n",
                   d.who, d.uid, d.from.c_str(), d.type);
    else
        log_printf("WARNING:%s[a datagram of uid %d from '%s' of a wrong length is no reply to this request: "
                   "dropped, the wait goes on]\n",
                   d.who, d.uid, d.from.c_str());
    if (d.count > 1) log_printf("WARNING:cm_sndrcv[%d datagrams that were no reply to a request dropped]\n", d.count);
}

// Reads the reply of a request of the given type into a full-size buffer and
// copies it to the caller's block, which holds size bytes: 0 with its header
// in *rh, -1 when the read failed, REPLY_INVALID when the manager's reply is
// too long or comes from an impostor. Whatever else arrives meanwhile is dropped and
// the read goes on; a stream of such datagrams does not hide the manager's
// end (it is looked for as often as a quiet read would).
constexpr int REPLY_INVALID = -2;   // not a result code: read_reply's own outcome
int read_reply(const char *who, int type, void *reply, int size, cm_msghdr_t *rh) {
    alignas(8) unsigned char buf[CM_MSG_MAX];
    int64_t looked = clk_mono_ms();
    for (;;) {
        const int r = scmclio(CMIO_RDREPLY, &cm_lep(), buf, nullptr);   // the time spent is not counted
        if (r != 0 && r != CM_RD_BAD) return -1;
        const cm_msghdr_t *h = nullptr;
        if (r == 0) {
            memcpy(rh, buf, sizeof *rh);
            h = rh;
            const from_t from = reply_source();
            if (from == from_t::impostor) {
                refuse_impostor();
                return REPLY_INVALID;
            }
            if (from == from_t::manager && rh->type == type && same_name(rh->sender, *cm_mgr_addr())) {
                const int n = CM_HDR_SIZE + rh->length;
                if (n > size) return REPLY_INVALID;
                memcpy(reply, buf, (size_t)n);
                return 0;
            }
        }
        drop_datagram(who, h);
        const int64_t now = clk_mono_ms();
        if (now - looked >= CM_RDTMO_MS) {
            looked = now;
            if (scmclprobe(cm_mgr_addr(), 0, 1) != 0) {
                log_printf("ERROR:scmcrdpipe[KLIVM is dead]\n");
                return -1;
            }
        }
    }
}

void *stdin_thread(void *) {
    cm_stdinrd(3);
    cm_evt_signal(g_donefd);
    return nullptr;
}

// A caught signal. The handler only notes it (g_caught), shuts the link's
// socket down for reading, so that a reply read that is about to block
// returns at once, and wakes the clocks' waits (clk_stop_wake). The command
// ends with the signal in ordinary context, in the first of: the wait that
// was woken or the next one (the clocks' stop hook), a blocking call that the
// signal interrupted (its caller's clk_stop_check), cm_close, or the exit.
// The steps: log the signal, remove the link's socket file, end the debug
// package and the command log, then end the process with the signal.
std::atomic<int> g_caught{0};
std::atomic<int> g_ending{0};
char g_sockpath[CM_PATH_MAX];    // the link's socket file, worked out at the attach

bool is_fault(int sig) { return sig == SIGILL || sig == SIGFPE || sig == SIGSEGV; }

void end_with_signal() {
    const int sig = g_caught.load();
    if (sig == 0) return;
    if (g_ending.exchange(1) != 0) {
        // Another thread ends the process: this one goes no further.
        for (;;) pause();
    }
    log_printf("Received signal(SIG=%d)\n", sig);
    report_dropped();
    if (cm_lep().fd.load() >= 0 && g_sockpath[0]) unlink(g_sockpath);
    dg_exit();
    cmdlog_write(nullptr);
    osd_set_signals(nullptr, osd_core_handler);
    raise(sig);
}

}  // namespace

void cm_report_dropped() { report_dropped(); }

void cm_evt_signal(int fd) { evh_signal(fd); }
int cm_evt_wait(int fd, int ms) { return evh_wait(fd, ms); }

// ---- client side -----------------------------------------------------------

int cm_connect() {
    int dom = get_inst_domain(), inst = get_inst_no();
    for (int i = 0; i < OPEN_TRIES; i++) {
        if (i > 0) tm_sleep(OPEN_GAP_TICKS);
        if (scmclcon(dom, inst, &cm_lep()) == 0) return 0;
        // Trying again cannot help.
        if (scmcldenied() || scmclforeign(nullptr) || scmcltaken(nullptr) || scmcltoolong(nullptr)) break;
    }
    size_t len = 0;
    if (const char *path = scmcltoolong(&len)) {
        log_printf("ERROR:cm_open[scmclcon() fail] the manager's socket '%s' is %zu bytes long, past the %d bytes "
                   "of a local socket's path: KLIVM_ROOT is too long\n",
                   path, len, CM_SUN_MAX);
        return -1;
    }
    int taken_uid = -1;
    if (const char *taken = scmcltaken(&taken_uid)) {
        // Not the manager's absence: no name could be had for the command's socket.
        log_printf("ERROR:cm_open[scmclcon() fail] the name of this command's socket '%s' was taken (by uid %d), "
                   "and so was every fresh name tried after it\n",
                   taken, taken_uid);
        return -1;
    }
    // The instance tried and where its manager would listen, so that a
    // wrong or missing KLIVMINST shows in the log.
    cm_addr_t mgr;
    char path[CM_PATH_MAX];
    cm_mgrname(dom, inst, &mgr);
    if (cm_addr_path(&mgr, path) != 0) snprintf(path, sizeof path, "%s", mgr.name);
    if (is_inst_set())
        log_printf("ERROR:cm_open[scmclcon() timeout_err] no manager of instance %d (KLIVMDOM %d) answers at %s\n",
                   inst, dom, path);
    else
        log_printf("ERROR:cm_open[scmclcon() timeout_err] no manager of the instance without a number (KLIVMINST "
                   "not set) answers at %s\n",
                   path);
    return -1;
}

void cm_catch_signals() {
    static bool armed = false;
    if (!armed) {
        armed = true;
        clk_set_stop_hook(end_with_signal);
        atexit(end_with_signal);
    }
    if (cm_addr_path(&cm_lep().own, g_sockpath) != 0) g_sockpath[0] = '\0';
    osd_set_signals(cm_sigcatch, cm_sigcatch);
    cm_rejinfo.valid = 0;
}

int cm_close() {
    // A command that ends after a signal ends with the signal.
    end_with_signal();
    report_dropped();
    scmclclose(&cm_lep());
    scmclrelease(&cm_lep(), 1);
    return 0;
}

void cm_rejcapture(const uint8_t *b) {
    cm_rejinfo.valid = 0;
    sense_fixed_t sd;
    sense_decode(b + CMDBLK_CC_SENSE, CMDBLK_SIZE - CMDBLK_CC_SENSE, &sd);
    if (sd.response != SENSE_FIXED_CURRENT || sd.info_valid || sd.key_byte != SKEY_ILLEGAL_REQUEST) return;
    cm_rejinfo.skey = sd.key_byte;
    cm_rejinfo.asc = sd.asc;
    cm_rejinfo.ascq = sd.ascq;
    // The array's sense bytes: the command-specific words, else the newer ones.
    bool csi = sd.csi1 || sd.csi2;
    cm_rejinfo.ssb1 = csi ? sd.csi1 : sd.ssb1;
    cm_rejinfo.ssb2 = csi ? sd.csi2 : sd.ssb2;
    uint32_t serial = bo::get_be32(b + CMDBLK_CC_SERIAL);
    cm_rejinfo.serial = (int)serial;
    cm_rejinfo.valid = serial ? 1 : 0;
}

int cm_sndrcv(void *req, int sel, int type, int size, void *reply) {
    if (size < CM_HDR_SIZE || size > CM_MSG_MAX) {
        log_printf("ERROR:cm_sndrcv[sndrcv send fail]\n");
        return -1;
    }
    cm_msghdr_t h;
    int32_t minus1 = -1;
    memcpy((char *)reply + offsetof(cm_msghdr_t, rc), &minus1, sizeof minus1);
    memcpy(&h, req, sizeof h);
    h.sender = cm_lep().own;
    memset(h.pad, 0, sizeof h.pad);
    h.type = type;
    h.sel = sel;
    h.length = size - CM_HDR_SIZE;
    memcpy(req, &h, sizeof h);
    cm_lep().peer = *cm_mgr_addr();
    int ticks = 0;
    if (scmclio(CMIO_SEND, &cm_lep(), req, &ticks) != 0) {
        log_printf("ERROR:cm_sndrcv[sndrcv send fail]\n");
        return -1;
    }
    cm_msghdr_t rh;
    int r = read_reply("cm_sndrcv", type, reply, size, &rh);
    if (r == -1) {
        log_printf("ERROR:cm_sndrcv[sndrcv resp fail]\n");
        return -1;
    }
    if (r == REPLY_INVALID) {
        log_printf("ERROR:cm_sndrcv[Invalid_resp]\n");
        return -1;
    }
    if (rh.rc < 0) {
        if (rh.rc == EX_CMDRJE && (type == L_CMD || type == R_CMD)) {
            int off = (type == L_CMD) ? CM_REJ_CMDBLK_LCMD : CM_REJ_CMDBLK_RCMD;
            if (off + 512 <= CM_HDR_SIZE + rh.length)
                cm_rejcapture((const uint8_t *)reply + off);
            else
                cm_rejinfo.valid = 0;
        }
        log_printf("ERROR:cm_sndrcv[rc < 0 from KLIVM]\n");
    }
    return rh.rc;
}

int cm_rcv(int type, void *reply, int size) {
    if (size < CM_HDR_SIZE) return -1;
    int32_t minus1 = -1;
    memcpy((char *)reply + offsetof(cm_msghdr_t, rc), &minus1, sizeof minus1);
    cm_msghdr_t rh;
    int r = read_reply("cm_rcv", type, reply, size, &rh);
    if (r == -1) {
        log_printf("ERROR:cm_rcv[rcv resp fail]\n");
        return -1;
    }
    if (r == REPLY_INVALID) {
        log_printf("ERROR:cm_rcv[Invalid_resp]\n");
        return -1;
    }
    if (rh.rc < 0) log_printf("ERROR:cm_rcv[rc < 0 from KLIVM]\n");
    return rh.rc;
}

int cm_stdinrd(int mode) {
    if (mode == 3) {
        g_linelen = 0;
        g_line_eof = false;
        int c = EOF;
        while (g_linelen < STDIN_LINE) {
            c = getc(stdin);
            if (c == EOF && ferror(stdin) && errno == EINTR) {
                clearerr(stdin);
                continue;
            }
            if (c == EOF || c == '\n') break;
            g_line[g_linelen++] = (char)c;
        }
        if (c == EOF && g_linelen == 0) g_line_eof = true;
        g_line[g_linelen++] = '\n';
        g_line[g_linelen] = '\0';
        g_linepos = 0;
        return 0;
    }
    if (mode == 1) {
        if (g_line_eof || g_linepos >= g_linelen) return EOF;
        return (unsigned char)g_line[g_linepos++];
    }
    return getc(stdin);
}

int cm_fdwait(int fd) {
    if (g_donefd < 0) g_donefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The reader takes no termination signal: the command's own thread,
    // waiting below, takes them and ends the command.
    sigset_t ends, old;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ends, &old);
    pthread_t th;
    const bool started = g_donefd >= 0 && pthread_create(&th, nullptr, stdin_thread, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        err_set_sys("klivmdc", __LINE__, "_beginthreadex", nullptr);
        return -1;
    }
    int ticks = 0;
    if (scmcfdwt(CMIO_FDWAIT, &cm_lep(), g_donefd, &ticks) != 0) {
        // The reader stays blocked on standard input; the process is ending.
        pthread_detach(th);
        log_printf("ERROR:cm_fdwait[WAIT resp fail, fd=%d]\n", fd);
        return -1;
    }
    pthread_join(th, nullptr);
    return 0;
}

int cm_stdin_eof() { return g_line_eof ? 1 : 0; }

void cm_sigcatch(int sig) {
    // Only calls that are safe in a handler.
    const int saved = errno;
    if (is_fault(sig)) {
        // No ordinary context follows a fault: its socket file goes, and the
        // default action ends the process (with its core).
        if (g_sockpath[0]) unlink(g_sockpath);
        signal(sig, SIG_DFL);
        raise(sig);
        errno = saved;
        return;
    }
    int none = 0;
    if (g_caught.compare_exchange_strong(none, sig)) {
        const int fd = cm_lep().fd.load();
        if (fd >= 0) shutdown(fd, SHUT_RD);
        clk_stop_wake();
    }
    errno = saved;
}

// ---- manager side ----------------------------------------------------------

namespace {

// The sockets that killed clients left: at the start, then once a minute.
constexpr int64_t SWEEP_MS = 60000;
int64_t g_last_sweep = 0;

void sweep_clients(bool now) {
    const int64_t t = clk_mono_ms();
    if (!now && t - g_last_sweep < SWEEP_MS) return;
    g_last_sweep = t;
    int n = scmcl_sweep();
    if (n > 0) log_printf("cm_recv: %d socket(s) of ended clients removed\n", n);
}

}  // namespace

bool cm_admit_sender_line(LogLimit &lim, int what) { return cm_admit_user_line(lim, cm_sender_uid(), what); }

bool cm_admit_user_line(LogLimit &lim, int uid, int what) {
    register_lim(lim);
    const int key[2] = {uid, what};
    char text[48];
    if (what)
        snprintf(text, sizeof text, "uid=%d (%d)", key[0], what);
    else
        snprintf(text, sizeof text, "uid=%d", key[0]);
    return lim.admit(key, sizeof key, text);
}

// ---- lines charged to an outside sender ----

namespace {

// While the main loop serves a request of an outside sender, the lines it
// writes are charged to that sender: any local user (with KLIVM_EVERYCLI)
// may send requests by the thousand, and each logs why it failed.
struct charge_t {
    LogLimit *lim = nullptr;
    uint8_t key[LOGLIMIT_KEY] = {};
    size_t len = 0;
    cm_source_text_t text = nullptr;
};
thread_local charge_t t_charge;

bool line_gate() {
    charge_t &c = t_charge;
    LogLimit *lim = c.lim;
    if (!lim) return true;
    c.lim = nullptr;   // the limiter's own count lines pass
    char text[LOGLIMIT_TEXT] = "";
    if (c.text) c.text(c.key, c.len, text, sizeof text);
    const bool ok = lim->admit(c.key, c.len, text);
    c.lim = lim;
    return ok;
}

// "uid=N" of a key that is a uid.
void uid_text(const void *key, size_t len, char *text, size_t size) {
    int uid = -1;
    if (len >= sizeof uid) memcpy(&uid, key, sizeof uid);
    snprintf(text, size, "uid=%d", uid);
}

// The lines of the requests of a user who is neither root nor the manager's.
constexpr int SENDER_LINES_PER_MINUTE = 100;
LogLimit g_request_lines("lines of requests", SENDER_LINES_PER_MINUTE);

}  // namespace

void cm_charge_lines(LogLimit *lim, const void *key, size_t len, cm_source_text_t text) {
    charge_t &c = t_charge;
    c.lim = nullptr;
    if (!lim) return;
    c.len = len < sizeof c.key ? len : sizeof c.key;
    memcpy(c.key, key, c.len);
    c.text = text;
    c.lim = lim;
}

cm_msghdr_t *cm_noentry(cm_msghdr_t *msg, int sel) {
    (void)sel;
    if (cm_admit_sender_line(g_noentry_lim)) log_printf("NO ENTRY (* cm_lrcvf[])() function\n");
    msg->rc = -1;
    return msg;
}

int cm_size_refused(cm_msghdr_t *msg, int sel, int size, const char *name, int rc) {
    if (msg->length == size - CM_HDR_SIZE) return 0;
    if (cm_admit_sender_line(g_size_lim))
        log_printf("%s:Invalid message size :%lld\n", name, (long long)msg->length + CM_HDR_SIZE);
    msg->sel = sel;
    msg->rc = rc;
    return 1;
}

int cm_lepcre() {
    if (scmclepcr(&cm_lep()) != 0) {
        log_printf("ERROR:cm_lepcre[scmclepcr() fail]\n");
        err_report_clear();   // the call that failed and the socket's name
        return -1;
    }
    for (auto &f : cm_lrcvf) f = cm_noentry;
    register_lim(g_request_lines);
    dg_set_log_gate(line_gate);
    cm_lep().live = CM_LIVE;
    sweep_clients(true);
    return 0;
}

void cm_lepshut() {
    scmclshut(&cm_lep());
    flush_sender_lines(true);
}

void cm_lepclose() { scmclcloseall(&cm_lep()); }

evh_end_t *cm_lreq_end() { return &cm_lep().hand; }

int cm_lreq_wait(int ms) {
    evh_end_t *one = cm_lreq_end();
    return evh_main_wait(&one, 1, ms);
}

int cm_entf(int type, cm_lrcvf_t handler) {
    if (type < 0 || type >= CM_NTYPES) {
        log_printf("ERROR:cm_entf[Invalid type=%d]\n", type);
        return -1;
    }
    cm_lrcvf[type] = handler ? handler : cm_noentry;
    return 0;
}

int cm_sender_uid() { return cm_lep().src_cred.valid ? (int)cm_lep().src_cred.uid : -1; }
int cm_sender_pid() { return cm_lep().src_cred.valid ? (int)cm_lep().src_cred.pid : 0; }
namespace {
int g_refused_uid = -1, g_refused_mgr = -1;
}  // namespace
void cm_note_refused(int uid, int mgr_uid) {
    g_refused_uid = uid;
    g_refused_mgr = mgr_uid;
}
int cm_refused_uid(int *mgr_uid) {
    if (mgr_uid) *mgr_uid = g_refused_mgr;
    return g_refused_uid;
}

int cm_sender_privileged() {
    if (!cm_lep().src_cred.valid) return 0;
    uid_t u = cm_lep().src_cred.uid;
    return (u == 0 || u == geteuid()) ? 1 : 0;
}

namespace {

bool lep_open(void *) { return cm_lep().open != 0; }

void receiver_loop() {
    while (cm_lep().live == CM_LIVE) {
        int r = scmclio(CMIO_RDRECV, &cm_lep(), cm_msgbuf(), nullptr);   // the time spent is not counted
        if (r == CM_CLOSED) return;
        if (r < 0) continue;
        if (evh_handoff(&cm_lep().hand, RSP_SLICE_MS, lep_open, nullptr,
                        "WARNING:cm_recv[Timeout on local message thread]\n") != 0)
            return;
    }
    log_printf("ERROR:cm_recv[Invalid hdl=%x]\n", (unsigned)cm_lep().live.load());
}

// A request's sender must be a client of this instance, the header must
// name the socket the datagram really came from, and that socket must be
// the sender's user's: it is held from here on, and the request's replies
// go to it alone (empty: the request is not served).
cm_replyto_t sender_socket(const cm_msghdr_t *h) {
    size_t pl = strlen(cm_client_prefix());
    if (strnlen(h->sender.name, CM_ADDR_NAME) == CM_ADDR_NAME) return {};
    if (strncmp(h->sender.name, cm_client_prefix(), pl) != 0) return {};
    thread_local path_memo_t last;
    const char *path = memo_path(last, &h->sender);
    if (!path || !cm_addr_is_src(path, cm_lep().src_path) || !cm_lep().src_cred.valid) return {};
    return scmcl_hold(&h->sender, cm_lep().src_cred.uid);
}

// The request whose handler runs: its sender's socket and name. Empty
// between requests: a reply sent later names the socket it kept.
cm_replyto_t g_serving;
cm_addr_t g_serving_name{};

int send_reply(cm_msghdr_t *reply, const cm_msghdr_t &req, const cm_replyto_t &to) {
    cm_lep().peer = req.sender;
    cm_lep().reply_to = to;
    reply->sender = cm_lep().own;
    memset(reply->pad, 0, sizeof reply->pad);
    reply->type = req.type;
    int ticks = 0;
    return scmclio(CMIO_SEND, &cm_lep(), reply, &ticks);
}

void dispatch() {
    flush_sender_lines(false);
    sweep_clients(false);
    if (!cm_sender_privileged()) {
        const int uid = cm_sender_uid();
        cm_charge_lines(&g_request_lines, &uid, sizeof uid, uid_text);
    }
    cm_msghdr_t *msg = reinterpret_cast<cm_msghdr_t *>(cm_msgbuf());
    cm_msghdr_t req = *msg;
    const cm_replyto_t to = sender_socket(&req);
    if (!to) {
        // Any local user can send these: one line (and dump) per sending
        // user and minute.
        int uid = cm_lep().src_cred.valid ? (int)cm_lep().src_cred.uid : -1;
        char text[32];
        snprintf(text, sizeof text, "uid=%d", uid);
        if (g_invalid_lim.admit(&uid, sizeof uid, text)) {
            log_printf("ERROR:cm_recv[Invalid_reqmsg]\n");
            dg_hexdump(1, "cm_msgbuf", cm_msgbuf(), CM_HDR_SIZE);
        }
    } else if (req.type < 0 || req.type >= CM_NTYPES) {
        if (cm_admit_sender_line(g_type_lim)) log_printf("ERROR:cm_recv[Invalid_msg type=%d]\n", req.type);
        msg->rc = -1;
        send_reply(msg, req, to);
    } else if (req.type != L_NOREPLY) {
        g_serving = to;
        g_serving_name = req.sender;
        cm_msghdr_t *reply = cm_lrcvf[req.type](msg, req.sel);
        if (reply) send_reply(reply, req, to);
        g_serving.reset();
    }
    cm_lep().reply_to.reset();
    cm_charge_lines(nullptr, nullptr, 0, nullptr);
    evh_done(&cm_lep().hand);
}

}  // namespace

int cm_recv(int *mode) {
    if (mode && *mode == 1)
        receiver_loop();
    else
        dispatch();
    return 0;
}

int cm_rspsnd(void *reply, int sel, int rc, int size, const cm_msghdr_t *saved, const cm_replyto_t &to) {
    if (size < CM_HDR_SIZE || size > CM_MSG_MAX) return -1;
    cm_msghdr_t *h = static_cast<cm_msghdr_t *>(reply);
    h->sel = sel;
    h->rc = rc;
    h->length = size - CM_HDR_SIZE;
    const int r = send_reply(h, *saved, to);
    cm_lep().reply_to.reset();
    return r;
}

int cm_rspsnd(void *reply, int sel, int rc, int size, const cm_msghdr_t *saved) {
    // Only the request being served: a reply sent later keeps its socket.
    const bool serving = g_serving && same_name(saved->sender, g_serving_name);
    return cm_rspsnd(reply, sel, rc, size, saved, serving ? g_serving : cm_replyto_t{});
}

cm_replyto_t cm_request_sender() { return g_serving; }
