// Timer queue of the manager's main loop: entries that fire once, after a
// number of 10 ms ticks, each calling a handler with its argument.
//
// One queue per process, kept sorted by expiry; entries with equal times fire
// in the order they were queued. tm_expire fires at most one due entry per
// call and tells the caller how long it may wait before calling again.
// Main-loop thread only: no lock.
#pragma once
#include "manager/hooks.h"
#include "platform/sklivmp.h"

typedef void (*tm_handler_t)(void *arg);

struct tm_node_t {
    tm_node_t *next;       // next entry (the queue head when last)
    tm_node_t *prev;       // previous entry (the queue head when first)
    int kind;              // TM_ALLOC: freed by the queue; TM_CALLER: the caller's storage
    tm_handler_t handler;
    void *arg;             // passed to the handler; key of tm_untimeout
    unsigned int expiry;   // ticks since the queue's base time
};

enum : int { TM_ALLOC = 1, TM_CALLER = 2 };
constexpr int TM_IDLE_TICKS = 200;   // tm_expire's answer for an empty queue
constexpr int TM_DUE_TICKS = 2;      // and when the next entry is already due

void tm_init();
// Queues an entry firing after delay ticks; node is the caller's storage or
// null. The queued entry, or null when no storage could be allocated.
tm_node_t *tm_timeout(void *arg, tm_handler_t handler, unsigned int delay, tm_node_t *node);
// Removes the first entry with this argument: the remaining ticks (1 when due
// exactly now, negative when overdue), or 0 when none has this argument.
int tm_untimeout(void *arg);
// Fires at most one due entry; the ticks the caller may wait.
int tm_expire();


