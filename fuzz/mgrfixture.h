// Shared set-up of the fuzz targets that run a manager's peer endpoint in
// process: the configuration of one manager address and one peer group, the
// endpoint, and the IP command-device service on it.
#pragma once
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "access/cfgfile.h"
#include "access/klivmcfg.h"
#include "manager/ipcmdsvc.h"
#include "manager/klivmdc.h"
#include "manager/timer.h"
#include "platform/instenv.h"
#include "platform/udpep.h"

namespace fuzz {

// Fibre table 2 for every port; no host disk names converted (the host's own
// disks stay out of the run).
inline int fctbl2() { return 2; }
inline const char *no_conversion(const char *) { return nullptr; }

// The configuration "KLIVM_MON 127.0.0.1 <mgr_port>", one command device and
// the group grp1 served at 127.0.0.1 <peer_port>; the endpoint created and the
// service installed. Ends the process when any of it fails.
inline void manager_endpoint(int mgr_port, int peer_port) {
    cfg_set_fctbl_source(fctbl2);
    cfg_set_fntophdr(no_conversion);
    cfg_root_init();
    cfgfile_reset_counters();
    set_inst_no(-1);
    char conf[256];
    snprintf(conf, sizeof conf, "KLIVM_MON\n127.0.0.1 %d\nKLIVM_CMD\n/dev/sg1\nKLIVM_INST\ngrp1 127.0.0.1 %d\n",
             mgr_port, peer_port);
    FILE *fp = fmemopen(conf, strlen(conf), "r");
    int st = -1;
    klivmcfgetent(fp, &st);
    fclose(fp);
    if (st != 0) {
        fprintf(stderr, "fuzz: configuration refused (%d)\n", st);
        _exit(2);
    }
    scmcinit();
    tm_init();
    if (cmr_repcre() != 0 || ipcmdsvc_install() != 0) {
        fprintf(stderr, "fuzz: peer endpoint\n");
        _exit(2);
    }
}

}  // namespace fuzz
