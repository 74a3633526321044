// The hand-off between a receiver thread and the main loop: two event
// descriptors (eventfd). The receiver has a request ready, raises the request
// event and waits on the response event; the main loop, woken by the request
// event, serves the request and raises the response event. Used by the local
// channel and by peer messaging.
#pragma once

// Creates the two events (non-blocking, close-on-exec): 0, -1 when the
// request event could not be made, -2 when the response event could not be
// made (the request event is then closed again); errno is kept. Both
// descriptors are -1 after a failure.
int evh_open(int *reqevt, int *rspevt);
// Closes both (those that are >= 0) and sets them to -1.
void evh_close(int *reqevt, int *rspevt);

// Raises an event; nothing for descriptor -1.
void evh_signal(int fd);
// Waits up to ms for an event and consumes it: 1 raised, 0 the time ended
// (or a signal came), -1 failure.
int evh_wait(int fd, int ms);

// The receiver's side of one request: raises reqevt, then waits for rspevt
// in slices of slice_ms. After each slice that ends without the answer,
// still_live(ctx) tells whether to go on waiting (the slice's warning line is
// then logged). 0 when the main loop answered, -1 when the wait failed or the
// endpoint is no longer live.
int evh_handoff(int reqevt, int rspevt, int slice_ms, bool (*still_live)(void *ctx), void *ctx,
                const char *slice_warning);
