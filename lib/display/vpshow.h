// The pair display of vpshow: the group walk, the pair volume lines, the
// headers and optional columns, and the journal, consistency group,
// split-marker and pool views.
#pragma once
#include "access/jnlblk.h"
#include <cstdint>

struct dspopt_t;
struct pairvol_t;
struct grpctx_t;

constexpr int LINE_PLAIN = 0, LINE_CASCADE = 2, LINE_MU = 3;

int vpshow_group(const char *cmd_name, dspopt_t *opt);

void print_display_header(const dspopt_t *opt, int m_mode);
void print_extra_headers(const dspopt_t *opt);
void print_extra_columns_local(const pairvol_t *pv, const dspopt_t *opt);
void print_extra_columns_remote(const pairvol_t *pv, const dspopt_t *opt);
int print_pairvol_local(const pairvol_t *pv, const dspopt_t *opt, const char *group, int kind);
int print_pairvol_remote(const pairvol_t *pv, const dspopt_t *opt, const char *group, int kind);

int print_jnl_local(const pairvol_t *pv, const dspopt_t *opt);
int print_jnl_remote(const pairvol_t *pv, const dspopt_t *opt);
int print_ctg_local(const pairvol_t *pv, const dspopt_t *opt);
int print_ctg_remote(const pairvol_t *pv, const dspopt_t *opt);
int print_smk_local(const pairvol_t *pv, const dspopt_t *opt);
int print_smk_remote(const pairvol_t *pv, const dspopt_t *opt);
int print_pid_local(const pairvol_t *pv, const dspopt_t *opt);
int print_pid_remote(const pairvol_t *pv, const dspopt_t *opt);
int print_pidb_local(const char *cmd_name, const pairvol_t *pv, const dspopt_t *opt);
int print_pidb_remote(const char *cmd_name, const pairvol_t *pv, const dspopt_t *opt);

// The names the views print (JNLS and POLS, dashes outside their tables)
// are the journal and pool blocks' (access/jnlblk.h).

// The consistency rule of the -c filter: true when the local half of l and
// the remote half of r (status classes ls, rs, attributes la, ra) agree.
bool pair_consistent(const pairvol_t *l, int ls, int la, const pairvol_t *r, int rs, int ra);
