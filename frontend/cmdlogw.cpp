// arrcmd's entry in the suite's command log (cmdlogw.h).
#include "cmdlogw.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "clid.h"
#include "inmgr.h"
#include "platform/pathtrust.h"
#include "trace.h"

namespace {

// The folder of the command log, as the suite's commands find it; "" for none.
std::string log_dir() {
    const char *r = getenv("KLIVM_ROOT");
    std::string root = (r && *r) ? r : "/";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    auto rooted = [&](std::string p) {
        for (char &c : p)
            if (c == '\\') c = '/';
        if (p.empty() || p[0] != '/' || root == "/" || p.compare(0, root.size() + 1, root + "/") == 0) return p;
        return root + p;
    };
    if (const char *env = getenv("KLIVC_LOG")) {
        if (strcmp(env, "STDERROUT") == 0) return "";
        return rooted(env);
    }
    std::string dir = "/KLIVM/log";
    const char *inst = getenv("KLIVMINST");
    if (inst && *inst && strlen(inst) <= 4 && strspn(inst, "0123456789") == strlen(inst) && atoi(inst) <= 2047)
        dir += std::to_string(atoi(inst));
    return rooted(dir);
}

}  // namespace

void clix_cmdlog_failure(const clid_ctx_t *ctx, const char *text, int exit_code) {
    const std::string dir = log_dir();
    if (dir.empty()) return;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) snprintf(host, sizeof host, "Unknown");
    if (char *dot = strchr(host, '.')) *dot = '\0';
    // The command log of the instance, under the rule of a given path
    // (platform/pathtrust.h): never a link at its name, no link of another
    // user on the way, in a folder no other user controls.
    // A refusal of the rule is said on standard error, as the commands say
    // theirs; a log the user may not write is passed over as before.
    pt_why_t why;
    auto refused = [&](const std::string &path) {
        if (pt_refused(why))
            fprintf(stderr, "arrcmd: %s: the command log is not written there\n", pt_text(path.c_str(), why).c_str());
    };
    if (pt_mkdir(dir.c_str(), 0755, &why) != 0) return refused(dir);
    const std::string file = dir + "/klivc_" + host + "_log.txt";
    int fd = pt_open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600, PT_WRITE | PT_NOLINK, &why);
    if (fd < 0) return refused(file);

    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm tm {};
    localtime_r(&tv.tv_sec, &tm);
    char when[64];
    strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &tm);
    const uid_t uid = geteuid();
    struct passwd pw {}, *res = nullptr;
    char pwbuf[1024];
    const char *user = getpwuid_r(uid, &pw, pwbuf, sizeof pwbuf, &res) == 0 && res ? pw.pw_name : "unknown";
    char words[1024] = {};
    if (ctx && ctx->top_count > 1) cli_masked_words(words, sizeof words, ctx->top_count - 1, ctx->top_words + 1);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%02d:%02d:%02d-%05x-%08d- ", tm.tm_hour, tm.tm_min, tm.tm_sec,
             static_cast<unsigned>(tv.tv_usec), static_cast<int>(getpid()));
    std::string entry = std::string("COMMAND ERROR  : EUserId for arrcmd : ") + user + " (" + std::to_string(uid) +
                        ")  " + when + "\nCMDLINE : arrcmd" + words + "\n" + prefix + "[arrcmd] " + text + "\n" +
                        prefix + "[arrcmd][exit(" + std::to_string(exit_code) + ")]\n";
    // One write: concurrent commands never interleave inside the entry.
    ssize_t n;
    do {
        n = write(fd, entry.data(), entry.size());
    } while (n < 0 && errno == EINTR);
    close(fd);
}

void clix_note_missing(const clid_ctx_t *ctx, const char *verb, const char *path, int err) {
    const std::string text = std::string("cannot ") + verb + " " + (path ? path : "") + ": " + strerror(err);
    CLI_TRACE_NF(TL_DICREC, "%s", text.c_str());
    clix_cmdlog_failure(ctx, text.c_str(), 131);
}
