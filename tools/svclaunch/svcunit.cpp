// Installing and removing a service unit.
#include "svcunit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/childrun.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"
#include "svclog.h"

namespace {

std::string unit_of(const std::string &name)
{
    return name + ".service";
}

// systemd's quoting: a double-quoted word with backslash escapes; '%' starts
// a specifier, so it is doubled, and so is '$' in a command line, where it
// starts a variable.
std::string unit_quote(const std::string &s, bool exec)
{
    std::string o = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') o.push_back('\\');
        if (c == '%') o.push_back('%');
        if (c == '$' && exec) o.push_back('$');
        o.push_back(c);
    }
    return o + "\"";
}

bool unit_safe(const std::string &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// The path of systemctl along PATH; "" when it is not there.
std::string find_systemctl()
{
    const char *path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    while (i <= p.size()) {
        size_t e = p.find(':', i);
        if (e == std::string::npos) e = p.size();
        std::string dir = p.substr(i, e - i);
        if (!dir.empty()) {
            std::string f = dir + "/systemctl";
            if (access(f.c_str(), X_OK) == 0) return f;
        }
        i = e + 1;
    }
    return "";
}

// Runs systemctl with the words; prints the failure as a system error of call.
bool systemctl(const std::string &prog, const std::vector<std::string> &args, const char *call)
{
    child_spec_t spec;
    spec.argv = {prog};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    child_result_t r = child_run(spec);
    if (!r.started()) {
        sv_print_syserr(0, call, r.start_errno);
        return false;
    }
    if (r.status != 0) {
        std::string what = "systemctl";
        for (const auto &a : args) what += " " + a;
        fprintf(stderr, "%s : [%d] %s failed\n", call, r.status, what.c_str());
        return false;
    }
    return true;
}

// A refusal or failure at the unit file as a system error of call on it:
// the reason the rule of a given path gave, or the system's text.
void print_why(const char *call, const std::string &file, const pt_why_t &why)
{
    fprintf(stderr, "%s %s : [%d] %s\n", call, file.c_str(), why.err, why.text);
    fflush(stderr);
}

// The unit file's place. The unit folder comes from the environment: it goes
// through the rule of a given path (platform/pathtrust.h: no link of another
// user on the way, a folder no other user controls, never a link at the
// unit's name), and the folder found is held for whatever follows. False
// after printing why as the failure of call.
bool unit_place(const std::string &file, const char *call, pt_place_t *place)
{
    pt_why_t why;
    if (pt_walk(file.c_str(), PT_WRITE | PT_NOLINK, place, &why) == 0) return true;
    print_why(call, file, why);
    return false;
}

struct place_guard {
    pt_place_t p;
    ~place_guard() { pt_place_close(&p); }
};

}  // namespace

std::string sv_unit_dir()
{
    const char *d = getenv("KLIVM_SVC_UNITDIR");
    return d && *d ? d : "/etc/systemd/system";
}

bool sv_name_ok(const std::string &name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.' || name[0] == '-') return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr("_-.@:", c)) return false;
    return true;
}

bool sv_unit_text(const std::string &name, const std::string &path, bool with_name,
                  const std::vector<std::string> &deps, const std::string &root, std::string &text)
{
    if (path.empty() || path[0] != '/' || !unit_safe(path) || !unit_safe(root)) return false;
    std::string dl;
    for (const auto &d : deps) dl += (dl.empty() ? "" : " ") + unit_of(d);
    text = "[Unit]\n";
    text += "Description=" + name + " (svclaunch)\n";
    if (!dl.empty()) text += "Requires=" + dl + "\nAfter=" + dl + "\n";
    text += "\n[Service]\n";
    text += "Type=notify\n";
    text += "NotifyAccess=main\n";
    // The service's programs work in the installation root they were
    // installed under.
    if (!root.empty() && root != "/") text += "Environment=" + unit_quote("KLIVM_ROOT=" + root, false) + "\n";
    text += "ExecStart=" + unit_quote(path, true) + (with_name ? " /S=" + name : "") + "\n";
    text += "ExecReload=/bin/kill -HUP $MAINPID\n";
    // Stop reaches svclaunch alone, which runs the STOP: section; whatever is
    // left afterwards is killed when it ends.
    text += "KillMode=mixed\n";
    text += "\n[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return true;
}

int sv_install(const std::string &name, const std::string &path, bool with_name, const std::vector<std::string> &deps)
{
    std::string text;
    const std::string root = get_root_drive();
    if (!unit_safe(root)) {
        fprintf(stderr, "unit file : [%d] KLIVM_ROOT holds control characters\n", EINVAL);
        return 0;
    }
    if (!sv_unit_text(name, path, with_name, deps, root, text)) {
        fprintf(stderr, "unit file : [%d] '%s' is no absolute path of a program\n", EINVAL, path.c_str());
        return 0;
    }
    std::string dir = sv_unit_dir();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        sv_print_syserr(0, ("stat " + dir).c_str(), errno);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        sv_print_syserr(0, ("stat " + dir).c_str(), ENOTDIR);
        return 0;
    }
    std::string file = dir + "/" + unit_of(name);
    place_guard at;
    if (!unit_place(file, "open", &at.p)) return 0;
    pt_why_t why;
    int fd = pt_open_at(at.p, O_WRONLY | O_CREAT | O_EXCL, 0644, PT_WRITE, &why);
    if (fd < 0) {
        print_why("open", file, why);
        return 0;
    }
    // Only the unit made here is taken away again, through its folder.
    auto take_away = [&] { unlinkat(at.p.dir, at.p.name.c_str(), 0); };
    size_t off = 0;
    while (off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            int e = w < 0 ? errno : EIO;
            close(fd);
            take_away();
            sv_print_syserr(0, ("write " + file).c_str(), e);
            return 0;
        }
        off += static_cast<size_t>(w);
    }
    if (close(fd) != 0) {
        int e = errno;
        take_away();
        sv_print_syserr(0, ("close " + file).c_str(), e);
        return 0;
    }
    std::string sc = find_systemctl();
    if (!sc.empty()) {
        if (!systemctl(sc, {"daemon-reload"}, "systemctl") ||
            !systemctl(sc, {"enable", unit_of(name)}, "systemctl")) {
            take_away();  // nothing half-installed is left behind
            return 0;
        }
    }
    return 1;
}

int sv_remove(const std::string &name)
{
    std::string dir = sv_unit_dir();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        sv_print_syserr(0, ("stat " + dir).c_str(), errno);
        return 0;
    }
    std::string file = dir + "/" + unit_of(name);
    place_guard at;
    if (!unit_place(file, "lstat", &at.p)) return 0;
    if (!at.p.there) {
        sv_print_syserr(0, ("lstat " + file).c_str(), ENOENT);
        return 0;
    }
    std::string sc = find_systemctl();
    if (!sc.empty() && !systemctl(sc, {"disable", unit_of(name)}, "systemctl")) return 0;
    if (unlinkat(at.p.dir, at.p.name.c_str(), 0) != 0) {
        sv_print_syserr(0, ("unlink " + file).c_str(), errno);
        return 0;
    }
    if (!sc.empty() && !systemctl(sc, {"daemon-reload"}, "systemctl")) return 0;
    return 1;
}
