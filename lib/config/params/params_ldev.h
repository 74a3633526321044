// Handlers of arrcfg's -p keywords: LDEV selection, capacity, queries and the
// LDEV settings (the rows of config/params/params.cpp call them).
#pragma once

#include "config/params/params_row.h"

namespace cfgp {

void p_ldev(pctx_t &);         // -pldev, -pldevfc, -pldevese
void p_vldev(pctx_t &);
void p_ldev_range(pctx_t &);
void p_size(pctx_t &);         // -psize, -psizec, -pcyl
void p_loc(pctx_t &);
void p_test(pctx_t &);         // -ptest, -pntest
void p_time(pctx_t &);
void p_ldev_name(pctx_t &);
void p_request_id(pctx_t &);
void p_cmddev(pctx_t &);
void p_sts(pctx_t &);
void p_ope(pctx_t &);
void p_ssid(pctx_t &);
void p_assid(pctx_t &);
void p_mp(pctx_t &);
void p_amp(pctx_t &);

}  // namespace cfgp
