// Command-device names and physical-drive resolution.
#include "platform/cmddevname.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cmdutil.h"
#include "platform/hostdev.h"
#include "platform/hostns.h"
#include "platform/identblk.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"

namespace {

const char CMD_PREFIX[] = "\\\\.\\CMD";   // \\.\CMD
constexpr size_t CMD_PREFIX_LEN = 7;
// Handed to tm_sleep, so one tick is 10 ms: 1000 ticks make the 10 s.
constexpr int PNP_WAIT_TICKS = 1000;      // 10 s

const char SIG_01[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE 01";
const char SIG_WB[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE WB";
// The sizes count the closing NUL, and read_cmddev_sig compares that many bytes, so a block
// matches only when a zero byte follows the 44 characters.
static_assert(sizeof SIG_01 == 45 && sizeof SIG_WB == 45, "44 characters and the NUL at offset 44");

// Only the 7 prefix characters are compared, in either case. A name that passes is looked for
// among the command devices alone and never falls back to a volume lookup.
bool is_cmd_name(const char *name) { return strncasecmp(name, CMD_PREFIX, CMD_PREFIX_LEN) == 0; }

// One command device found among the drives: its built name and its path.
struct cached_ent_t {
    char name[96];
    char path[64];
};

// Filled by the first command-device lookup of fntophdr_cached and not changed afterwards, which
// keeps the path pointers it hands out valid.
struct cache_t {
    bool built = false;
    std::vector<cached_ent_t> ents;
};

cache_t &cache() {
    static cache_t c;
    return c;
}

// The inquiry record of a drive when it is a command device, else NULL.
const inqinfo_t *cmddev_inq(const char *path) {
    inqinfo_t *r = sdev_inq83(0, 0, 0, path);
    // INQ_NODRIVE is a marker, not a record, so it has to be ruled out before is_cmddev is read.
    if (!r || r == INQ_NODRIVE || !r->is_cmddev) return nullptr;
    return r;
}

// A match by a shortened name is logged with the device it chose, so that the
// operator sees which array was opened.
void note_match(const char *given, const char *built, const char *path) {
    if (strlen(given) < strlen(built)) log_printf("fntophdr : %s matched %s on %s\n", given, built, path);
}

// The disk of a volume name: the disk of its first extent (no wait, no retry).
const char *volume_disk(const char *name) {
    static char out[64];
    // A name without extents gives NULL; a volume spread over several disks gives only the disk of
    // its first extent.
    std::vector<int> ext = hn_extents(hn_find(name));
    const hostdev_ent_t *d = ext.empty() ? nullptr : hostdev_at(ext[0]);
    if (!d) return nullptr;
    snprintf(out, sizeof out, "%s", d->path);
    return out;
}

// One walk over the drives for a command-device name.
const char *walk_drives(const char *name) {
    // The result stays valid only until the next walk that finds a match.
    static char out[64];
    int n = hostdev_count();
    for (int i = 0; i < n; i++) {
        const hostdev_ent_t *d = hostdev_at(i);
        if (!d) break;
        char path[64];
        snprintf(path, sizeof path, "%s", d->path);
        const inqinfo_t *r = cmddev_inq(path);
        if (!r) continue;
        char built[96];
        if (cmddev_name_of(r, built, sizeof built) != 0) continue;
        if (cmddev_name_matches(name, built)) {
            note_match(name, built, path);
            snprintf(out, sizeof out, "%s", path);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

int cmddev_name_of(const inqinfo_t *r, char *out, size_t outlen) {
    int n = r->hg_valid ? snprintf(out, outlen, "%s-%d-%d-%s-%d", CMD_PREFIX, r->serial, r->ldev, r->port, r->host_group)
                        : snprintf(out, outlen, "%s-%d-%d-%s", CMD_PREFIX, r->serial, r->ldev, r->port);
    // snprintf returns the full length without the NUL, so a 96-byte buffer takes at most 95
    // characters. On -1 the buffer may hold a cut name, and both callers skip that drive.
    return n < 0 || (size_t)n >= outlen ? -1 : 0;
}

int cmddev_name_matches(const char *given, const char *built) {
    // A plain text prefix: a name ending in "-64015-1" also fits LDEV 10 or 12, and the first
    // drive in list order wins.
    size_t n = strlen(given);
    return n <= strlen(built) && strncasecmp(given, built, n) == 0;
}

const char *fntophdr(const char *name) {
    if (!name) return nullptr;
    if (!is_cmd_name(name)) return volume_disk(name);
    // A name that matches nothing costs the caller the full wait between the two walks; a match on
    // the first walk returns at once.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (attempt == 1) {
            tm_sleep(PNP_WAIT_TICKS);
            log_printf("fntophdr : waits for PnP and try re-scanning.\n");
        }
        hostdev_rescan();  // see drives that appeared meanwhile
        if (const char *p = walk_drives(name)) return p;
    }
    return nullptr;
}

const char *fntophdr_cached(const char *name) {
    if (!name) return nullptr;
    if (!is_cmd_name(name)) return volume_disk(name);
    cache_t &c = cache();
    if (!c.built) {
        // Set before the walk, so an empty list is kept too: a drive that appears later is not
        // found here.
        c.built = true;
        int n = hostdev_count();
        for (int i = 0; i < n; i++) {
            const hostdev_ent_t *d = hostdev_at(i);
            if (!d) break;
            cached_ent_t e{};
            snprintf(e.path, sizeof e.path, "%s", d->path);
            const inqinfo_t *r = cmddev_inq(e.path);
            if (r && cmddev_name_of(r, e.name, sizeof e.name) == 0) c.ents.push_back(e);
        }
    }
    for (const cached_ent_t &e : c.ents) {
        if (cmddev_name_matches(name, e.name)) {
            note_match(name, e.name, e.path);
            return e.path;
        }
    }
    return nullptr;
}

int read_cmddev_sig(const char *path) {
    hostdev_t dev;
    if (!path || hostdev_open(path, &dev) != 0) return -1;
    alignas(512) uint8_t blk[512];
    int64_t n = hostdev_read_at(&dev, (uint64_t)CMDDEV_SIG_OFFSET, blk, sizeof blk);
    hostdev_close(&dev);
    // A failed read and a partial one both end here, so the comparisons below see only a
    // completely filled block.
    if (n != (int64_t)sizeof blk) return CMDSIG_SHORT;
    if (memcmp(blk, SIG_01, sizeof SIG_01) != 0 && memcmp(blk, SIG_WB, sizeof SIG_WB) != 0) return CMDSIG_NONE;
    return ident_serial_number(blk);
}
