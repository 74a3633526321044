// The consistency queue commission of the pair-operation module's splits
// and deletes (the group's units on the side of the context's side mark).
#pragma once
#include <cstdint>

struct grpctx_t;

// A node's condition for order 8 and for its request (its queue status as
// last read, the status class of its device on the side).
typedef bool (*ctqm_cond_fn)(int bitmap_stat, int status_class);
// The request that the commission sends for a node's device.
typedef int (*ctqm_request_fn)(grpctx_t *g, int dev);

// Whether the commission runs: collect flag on, no-send clear, and device
// 0's CTQM flag on the side set.
bool ctqm_wanted(const grpctx_t *g);
// The commission sequence: the states, the lock, order 8 (to the first
// qualifying unit only when first_order8_only), the requests, the commit
// wait and the release. 0 or the first failure.
int ctqm_commission(grpctx_t *g, ctqm_cond_fn cond, ctqm_request_fn request, bool first_order8_only);

int ctqm_read_status(grpctx_t *g);
int ctqm_check_lock(grpctx_t *g);
int ctqm_commit(grpctx_t *g);
int ctqm_send_order6(grpctx_t *g);
// -31 after the report when the units' destaged markers differ.
int ctqm_check_currency(grpctx_t *g);
int ctqm_poll_sleep(int timeout);
