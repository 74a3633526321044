// The group and device operations (checkTestFailoverStart ... prepareFailover):
// not built yet. The dispatcher answers every request with OPR_FORMAT, which
// the main reports as 1266; the writers of the result responses are never
// reached until it does more.
#include "sra.h"

int32_t fov_group_exe(sra_req_t *) { return OPR_FORMAT; }

int32_t put_target_results_xml(sra_req_t *) { return 1266; }
int32_t put_sync_results_xml(sra_req_t *) { return 1266; }
int32_t put_device_results_xml(sra_req_t *, const char *) { return 1266; }
