// The pair status and LDEV requests: SHOWPAIR, SHOWPAIRP and GETLDEV for a
// device of a group context (local and remote forms) and for a volume given
// by its address. Each returns 0 or the negative result of the exchange; the
// record changes only after a successful exchange (the address forms' tag
// excepted, which is 0 once the request is built).
#pragma once
#include <cstdint>

struct grpctx_t;
struct pairvol_t;
struct showpair_status_t;
struct pprc_cmd_t;

int req_showpair(grpctx_t *ctx, int i);
int req_showpairp(grpctx_t *ctx, int i);
int req_showpair_remote(grpctx_t *ctx, int i);
int req_showpairp_remote(grpctx_t *ctx, int i);
int req_getldev(grpctx_t *ctx, int i);
int req_getldev_remote(grpctx_t *ctx, int i);

int req_showpair_scan(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int ldev, int unit,
                      const char *cmd_name);
int req_getldev_scan(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int unit,
                     const char *cmd_name);
int req_getldev_addr(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int unit,
                     const char *cmd_name);

int req_showpair_all(grpctx_t *ctx);
int req_showpair_remote_all(grpctx_t *ctx);
int req_getldev_all(grpctx_t *ctx);
int req_getldev_remote_all(grpctx_t *ctx);

// How a status reply is taken into a record's half.
enum : int {
    SPQ_GROUP = 1,      // a group form: the asynchronous CTG bit reads as fence ASYNC; copy rate and DKC version
    SPQ_POVIEW = 2,     // the P-VOL view (SHOWPAIRP): SSID and P-VOL address of the local half
};
// Takes a decoded status reply into the local (remote false) or remote half
// of pv; regbyte is the reply context's registration byte.
void pairvol_take_status(pairvol_t *pv, bool remote, const showpair_status_t &s, uint8_t regbyte, int how);
// Takes a GETLDEV reply (the reply's context) into a half of pv.
void pairvol_take_ldev(pairvol_t *pv, bool remote, const pprc_cmd_t &reply);
