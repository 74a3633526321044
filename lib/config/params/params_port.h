// Handlers of arrcfg's -p keywords: ports, LUNs, WWNs, names, host modes and
// the iSCSI words (the rows of config/params/params.cpp call them).
#pragma once

#include "config/params/params_row.h"

namespace cfgp {

void p_port(pctx_t &);
void p_aport(pctx_t &);
void p_xport(pctx_t &);        // -pmport, -prport, -pvport into the row's field
void p_lun(pctx_t &);
void p_wwn(pctx_t &);          // -pwwn and -pdiscovery_external_wwn
void p_name(pctx_t &);
void p_hmd(pctx_t &);
void p_bit(pctx_t &);
void p_bit_family(pctx_t &);   // -pbits, -pbitr
void p_spd_family(pctx_t &);   // -pspdi, -pspdk, -pspdm
void p_ftop(pctx_t &);
void p_ipaddr(pctx_t &);
void p_aipaddr(pctx_t &);
void p_tcpo(pctx_t &);
void p_tcpv(pctx_t &);

}  // namespace cfgp
