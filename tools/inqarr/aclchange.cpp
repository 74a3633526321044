// aclchange: gives a user access to the host's disk objects, denies it, or
// takes it back, in the POSIX access list of the node each name stands for
// (docs/hostutils.md).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aclword.h"
#include "inqdev.h"
#include "platform/hostns.h"
#include "platform/outend.h"

namespace {

const char DEV_PREFIX[] = "\\\\.\\";

void usage(FILE *f, const char *s) {
    fprintf(f, "Usage for adding  : %s /A:User_name Object_name ...\n", s);
    fprintf(f, "Usage for denying : %s /D:User_name Object_name ...\n", s);
    fprintf(f, "Usage for adding  : %s /A:User_name [/P:A-R-W-E] Object_name ...\n", s);
    fprintf(f, "Usage for denying : %s /D:User_name [/P:A-R-W-E] Object_name ...\n", s);
    fprintf(f, "Permissions are   : /P:A -> GENERIC_ALL\n");
    fprintf(f, "                  : /P:R -> GENERIC_READ\n");
    fprintf(f, "                  : /P:W -> GENERIC_WRITE\n");
    fprintf(f, "                  : /P:E -> GENERIC_EXECUTE\n");
    fprintf(f, "As default        :      -> GENERIC_ALL\n");
    fprintf(f, "Object_name are   : Phys -> for all PhysicalDrives\n");
    fprintf(f, "                  : PhysicalDriveN -> for specific(N) PhysicalDrive\n");
    fprintf(f, "                  : Volume         -> for all Volume{UUID}s\n");
    fprintf(f, "                  : Volume{UUID}   -> for specific({UUID}) Volume\n");
    fprintf(f, "For example : %s /A:klivm Phys\n", s);
    fprintf(f, "For example : %s /A:klivm /P:R-W Phys\n", s);
}

// The node a path stands for: a device name's node, else the path itself.
std::string node_of(const char *path) {
    const char *name = strncmp(path, DEV_PREFIX, strlen(DEV_PREFIX)) == 0 ? path + strlen(DEV_PREFIX) : path;
    int obj = hn_find(name);
    return obj >= 0 ? hn_node(obj) : std::string(path);
}

// 0 when the access list was changed, 1 after the report of the failed step.
int set_object_acl(const char *path, const acl_args_t &a) {
    std::string node = node_of(path);
    if (node.empty()) {
        print_syserr("acl_get_file");
        return 1;
    }
    acl_step_t step;
    int code;
    if (acl_change_node(node.c_str(), a, &step, &code) == 0) return 0;
    // The Linux calls of the three steps; a user the system does not know
    // is the user lookup's failure.
    static const char *const calls[] = {"acl_get_file", "acl_create_entry", "acl_set_file"};
    if (code == ACL_NO_USER)
        print_syserr_text("getpwnam", EINVAL, ("no such user '" + a.user + "'").c_str());
    else
        print_syserr_text(calls[step], code, strerror(code));
    return 1;
}

void changed(const char *path, const acl_args_t &a) {
    out_mark_change();
    printf("%s : changed to %s '%s'\n", path, a.mode == ACL_ALLOW ? "allow" : "deny", a.user.c_str());
}

int run(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "-h") == 0) {
        usage(stdout, argv[0]);
        return 0;
    }
    acl_args_t a;
    std::vector<const char *> objects;
    for (int i = 1; i < argc; i++) {
        if (acl_word(argv[i], a)) continue;
        // An object is a device name or a path; a word with '-' in front of
        // it is a mistyped option, named before anything is changed.
        if (argv[i][0] == '-' && argv[i][1]) {
            const char *base = strrchr(argv[0], '/');
            fprintf(stderr, "%s: %s is unknown option\n", base ? base + 1 : argv[0], argv[i]);
            usage(stderr, argv[0]);
            return 1;
        }
        objects.push_back(argv[i]);
    }
    if (!a.has_user || a.mask == 0 || objects.empty()) {
        usage(stderr, argv[0]);
        return 1;
    }
    // A name that is no user is refused once, before any object is looked at.
    if (!acl_user_known(a.user)) {
        print_syserr_text("getpwnam", EINVAL, ("no such user '" + a.user + "'").c_str());
        return 1;
    }
    int failed = 0;
    for (const char *word : objects) {
        int cursor = 0;
        bool matched = false;
        char path[256], nt[256];
        while (inq_finddosdev(&cursor, word, path, sizeof path)) {
            const char *name = path + strlen(DEV_PREFIX);
            printf("%s -> ", name);
            out_flush();
            if (qry_dosdev_mnt(name, nt, sizeof nt) == 0) {
                print_syserr("sysfs");
                failed = 1;
                continue;
            }
            matched = true;
            printf("%s\n", nt);
            out_flush();
            if (set_object_acl(path, a) == 0)
                changed(path, a);
            else
                failed = 1;
        }
        if (matched) continue;
        if (set_object_acl(word, a) == 0)
            changed(word, a);
        else
            failed = 1;
    }
    return failed;
}

}  // namespace

int main(int argc, char **argv) {
    const int rc = run(argc, argv);
    const char *base = argc > 0 ? strrchr(argv[0], '/') : nullptr;
    return out_end(base ? base + 1 : argc > 0 ? argv[0] : "aclchange", rc, rc != 0);
}
