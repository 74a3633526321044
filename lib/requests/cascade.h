// A cascade hop: the pair create on the cascaded volume reads two group
// contexts, G (the group named by the command) and C (the cascaded group).
// For each device the remote half of C's entry becomes the local half of
// G's entry, so that the checks on G (pairchk.h: check_cascade_*) and the
// CTG ID requests that follow see the cascaded volume as C's remote side
// reports it, while G's remote half stays as read for G.
#pragma once

struct grpctx_t;

// Copies every remote field of C's entry i into its local twin of G's
// entry i, except the MU# saved by SHOWPAIRP, the CTQM mark, the MWX
// attribute, the journal, sequence and pool data, the CTQM records, the
// answering serial and unit and the NVMe identifier; of the guard data only
// the guarding flags. Virtual identities are copied only when present.
void copy_remote_half_to_local(grpctx_t *g, grpctx_t *c, int i);
