// Handlers not yet built answer -26.
#include "commands/pairop.h"
// Each function ignores both arguments and returns -26 at once, so a caller gets the error with
// its option record unchanged.
int exec_pair_create_resync(const char *, pairopt_t *) { return -26; }
int exec_pair_delete(const char *, pairopt_t *) { return -26; }
int exec_pair_delete_cascade(const char *, pairopt_t *) { return -26; }
int pairop_esusp_split(const char *, pairopt_t *) { return -26; }
int pairop_lrep_split(const char *, pairopt_t *) { return -26; }
int pairop_lrep_split_casc(const char *, pairopt_t *) { return -26; }
