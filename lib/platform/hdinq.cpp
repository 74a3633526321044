// The inquiry record of a host disk by name (see hdinq.h).
#include "platform/hdinq.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/diskvol.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"

// Turns a disk name into its number, and that into a renamed copy of the disk's inquiry record.
// hdinq_disk_number moves a pointer to the part holding the number; while it still equals the
// start of the name, the next form is tried. get_hdinq gives up on a negative number.
int hdinq_disk_number(const char *name) {
    const char *from = name;
    for (const char *p = name; (p = strstr(p, "\\Dsk")) != nullptr; p++) from = p;
    if (from == name) {
        for (const char *p = name; *p; p++)
            if (strncasecmp(p, "Harddisk", 8) == 0 && isdigit((unsigned char)p[8])) from = p;
    }
    if (from == name) {
        // A device path or a drive: the disk of its first extent.
        const char *n = strncmp(name, "\\\\.\\", 4) ? name : name + 4;
        if (n[0] == '/') {
            std::vector<int> ext = hn_extents(hn_find(n));
            if (!ext.empty()) return ext[0];
        }
    }
    return get_devname_number(from, nullptr, nullptr);
}

inqinfo_t *get_hdinq(const char *name) {
    static inqinfo_t copy;
    int n = hdinq_disk_number(name);
    if (n < 0) {
        log_printf("%s must be specified 'Harddisk#(0-N)'.\n", name);
        return nullptr;
    }
    inqinfo_t *r = sdev_inq83(0, 1, (unsigned)n, nullptr);
    if (r == INQ_NODRIVE) {
        log_printf("This device(%s) is NOT configured.\n", name);
        return nullptr;
    }
    if (!r) {
        log_printf("Could not get INQUIRY_P83 for this device(%s).\n", name);
        return nullptr;
    }
    // Copied before the name is replaced, so the record from sdev_inq83 keeps its own; the next
    // successful call overwrites this copy.
    copy = *r;
    snprintf(copy.name, sizeof copy.name, "Harddisk%d", n);
    return &copy;
}
