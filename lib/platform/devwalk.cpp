// The device-word walk (see devwalk.h).
#include "platform/devwalk.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diskvol.h"
#include "platform/klivdg.h"

namespace {

// Writes to the caller's path and name are bounded by this size, so both buffers must hold at
// least that much.
constexpr int NAME_MAX_LEN = 512;
const char DEV[] = "\\\\.\\";

// The default -1 pair is the empty range, on which plain() ends the walk at once.
struct range_t {
    int next = -1, last = -1;
};
// The range and the extents below belong to the process, not to the caller's state word, so one
// walk must end before another starts.
range_t g_range;
std::vector<int> g_extents;   // the disks of the current volume

bool starts(const char *s, const char *p) { return strncmp(s, p, strlen(p)) == 0; }

// The pattern's cursor lives in the state word as -(cursor + 1) after the first call.
int cursor_of(int state) { return state < 0 ? -state - 1 : 0; }

// The display name of a device name by its NT path; "" for a path that is no disk.
std::string display_name(const std::string &dosname, const std::string &nt, int disk, int flags) {
    // A drive (leading '/') stands in front of its display name; a volume name does so only with
    // the flag.
    std::string prefix = dosname[0] == '/' || ((flags & DW_VOLUME_PREFIX) && starts(dosname.c_str(), "Volume{")) ? dosname : "";
    char b[64];
    const char *rest = nullptr, *last = nullptr;
    if (starts(nt.c_str(), "\\Device\\HarddiskDmVolumes")) {
        size_t at = nt.rfind('\\');
        // The number comes from the last component, so digits earlier in the path don't count: one
        // ending "\Stripe3" on disk 2 gives "\Dmt3\Dsk2".
        std::string lastpart = at == std::string::npos ? nt : nt.substr(at);
        int v = get_devname_number(lastpart.c_str(), nullptr, nullptr);
        const char *w = starts(lastpart.c_str(), "\\Stripe") ? "\\Dmt" : starts(lastpart.c_str(), "\\Raid") ? "\\Dmr" : "\\Dms";
        snprintf(b, sizeof b, "%s%d%s%d", w, v, "\\Dsk", disk);
        return prefix + b;
    }
    // "\Device\Harddisk3\Partition2" gives d = 3 and rest "\Partition2", so "\Dsk3\p2". With
    // nothing after the digits rest is null and the name is "Unknown3".
    int d = get_devname_number(nt.c_str(), &rest, &last);
    if (rest && starts(rest, "\\Partition")) {
        int p = get_devname_number(rest, nullptr, nullptr);
        // Partition 0 is the whole disk and is shown as "Harddisk<d>".
        if (p != 0) {
            snprintf(b, sizeof b, "%s%d%s%d", "\\Dsk", d, "\\p", p);
            return prefix + b;
        }
        snprintf(b, sizeof b, "%s%d", "Harddisk", d);
    } else if (rest && starts(rest, "\\DR")) {
        snprintf(b, sizeof b, "%s%d", "Harddisk", d);
    } else {
        snprintf(b, sizeof b, "%s%d", "Unknown", d);
    }
    return prefix + b;
}

// The first call (state 1) parses the word into g_range; later calls (state 2) only count through
// it and ignore the word.
int plain(int *state, const char *word, char *path, char *name, int flags) {
    if (*state == 1) {
        *state = 2;
        const char *text = word[0] && word[1] == ':' ? word + 2 : word;
        if (starts(text, "\\Vol") || starts(text, "\\Dms") || starts(text, "\\Dmt") || starts(text, "\\Dmr") ||
            starts(text, "\\Dsk") || ((flags & DW_PASS_LINES) && (starts(word, "INQARR:") || word[0] == '/'))) {
            // A volume or drive name, or an inquiry-tool line: the mapping reads the disk from it.
            snprintf(name, NAME_MAX_LEN, "%s", word);
            snprintf(path, NAME_MAX_LEN, "%s???", DEV);
            // The emptied range makes the next call return -1, so the word passes through just
            // once.
            g_range = range_t{};
            return DW_PASSED;
        }
        const char *rest = nullptr;
        int n = get_devname_number(word, &rest, nullptr);
        int m = rest ? get_devname_number(rest, nullptr, nullptr) : -1;
        // "hd5-3" gives n = 5 and m = 3, swapped to 3..5; "Harddisk3" has no second number and
        // gives 3..3; no digits give the empty range.
        g_range = n < 0 ? range_t{} : m < 0 ? range_t{n, n} : range_t{n < m ? n : m, n < m ? m : n};
    }
    if (g_range.next < 0 || g_range.last < g_range.next) return -1;
    int d = g_range.next++;
    snprintf(name, NAME_MAX_LEN, "%s%d", "Harddisk", d);
    snprintf(path, NAME_MAX_LEN, "%sPhysicalDrive%d", DEV, d);
    return d;
}

int pattern(int *state, int *extent, const char *word, char *path, char *name, int flags) {
    // The last volume still has disks to report. Only the "\Dsk" tail is rewritten, so the caller
    // must leave name as it was: "\Dms0\Dsk1" becomes "\Dms0\Dsk4" for disks 1 and 4.
    if (*extent > 0) {
        int d = g_extents[(size_t)*extent];
        char *b = strrchr(name, '\\');
        if (b) snprintf(b, (size_t)(NAME_MAX_LEN - (b - name)), "%s%d", "\\Dsk", d);
        if (++*extent >= (int)g_extents.size()) *extent = 0;
        return d;
    }
    int cursor = cursor_of(*state);
    for (;;) {
        g_extents.clear();
        // The cursor is saved on a miss too; cursor 0 is stored as -1, so a saved state never
        // looks like the plain states 1 and 2.
        int found = finddosdev(&cursor, word, path, NAME_MAX_LEN);
        *state = -cursor - 1;
        if (!found) return -1;
        std::string dosname = path + strlen(DEV);
        char nt[256];
        if (!query_dosdev_path(dosname.c_str(), nt, sizeof nt) || !starts(nt, "\\Device\\Harddisk")) continue;
        if (starts(nt, "\\Device\\HarddiskDmVolumes")) {
            g_extents = hn_extents(hn_find(dosname.c_str()));
        } else {
            g_extents.push_back(get_devname_number(nt, nullptr, nullptr));
        }
        // Without a disk there is no number to return, so the search goes on.
        if (g_extents.empty()) continue;
        std::string shown = display_name(dosname, nt, g_extents[0], flags);
        if (shown.size() >= NAME_MAX_LEN) {
            log_printf("The device name of %s is longer than %d characters: skipped.\n", dosname.c_str(),
                       NAME_MAX_LEN - 1);
            continue;
        }
        memcpy(name, shown.c_str(), shown.size() + 1);
        if (g_extents.size() >= 2) *extent = 1;
        return g_extents[0];
    }
}

}  // namespace

// State 0 and the negative saved cursors go to pattern().
int devwalk_next(int *state, int *extent, const char *word, char *path, char *name, int flags) {
    if (*state == 1 || *state == 2) return plain(state, word, path, name, flags);
    return pattern(state, extent, word, path, name, flags);
}
