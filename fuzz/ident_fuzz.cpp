// The identification block of a command device: klivread reads the 512-byte
// block (here the input, zero beyond its end) from a scripted device and
// decodes signature, serial, versions, geometry and the SSID table into the
// unit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivread.h"
#include "access/unit.h"
#include "fuzzutil.h"
#include "platform/sctl.h"

namespace {

uint8_t g_block[IDENT_BLOCK];
cmddev_ent_t *g_ent = nullptr;

int scripted_device(int64_t, int type, void *buf) {
    if (type != SC_REQUEST) return -1;
    auto *r = static_cast<sc_req_t *>(buf);
    r->sense.clear();
    r->senselen = 96;
    r->status = r->rawstatus = 0;
    r->xfer = static_cast<int32_t>(r->datalen);
    if (r->flags & SC_READ) memcpy(r->data, g_block, r->datalen < sizeof g_block ? r->datalen : sizeof g_block);
    return 0;
}

const char *vendor_of(const char *, char vendor[9]) {
    memcpy(vendor, "KORVANE ", 9);
    return vendor;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    unsetenv("KLIVM_SIM");
    unsetenv("KLIVM_LREPVER");
    cfg_root_init();
    get_cfgroot()->tmout = 30;
    const std::string dev = fuzz::temp_file();
    g_ent = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
    snprintf(g_ent->devfile, sizeof g_ent->devfile, "%s", dev.c_str());
    g_ent->port = 255;
    cmddev_append(g_ent);
    sctl_set_device_hook(scripted_device);
    klivread_set_vendor_fn(vendor_of);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memset(g_block, 0, sizeof g_block);
    memcpy(g_block, data, size < sizeof g_block ? size : sizeof g_block);
    // A unit as the configuration reader leaves it before identification.
    if (unit_table_create(1) != 0) return 0;
    set_cmd_unit_count(1);
    g_ent->ready = 0;
    klivread(g_ent);
    blk_close_unit(0);   // the device a successful read left open
    unit_table_free();
    return 0;
}
