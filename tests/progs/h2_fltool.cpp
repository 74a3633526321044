// Drives the file layer and the password prompt from the command line:
//   h2_fltool rootpath PATH...   one rooted path per line ("(null)" when refused)
//   h2_fltool password SIZE      prompts, then prints "rc=N [word]" on stderr
//   h2_fltool rmtree DIR         prints "rc=0", or "rc=-1 [recorded text]"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/sklivfl.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    std::string op = argv[1];
    if (op == "rootpath") {
        for (int i = 2; i < argc; i++) {
            const char *p = osd_rootpath(argv[i]);
            printf("%s\n", p ? p : "(null)");
        }
        printf("root=%s\n", get_root_drive());
        return 0;
    }
    if (op == "password") {
        int size = atoi(argv[2]);
        char dest[256];
        memset(dest, 'U', sizeof dest);
        dest[sizeof dest - 1] = 0;
        int rc = get_password("Password: ", dest, size);
        fprintf(stderr, "rc=%d [%s]\n", rc, rc ? dest : "untouched");
        return rc ? 0 : 1;
    }
    if (op == "rmtree") {
        int rc = osd_rmtree(argv[2]);
        if (rc == 0)
            printf("rc=0\n");
        else
            printf("rc=%d [%s]\n", rc, err_block()->oslayer.text);
        return 0;
    }
    return 2;
}
