// What the NVM handlers share.
#include "config/handlers/nvmwalk.h"

#include "config/base/cfghdl.h"
#include "platform/klivdg.h"

// Runs the subsystem reads of the views on a private copy of the request. nvm_walk reads a list
// once and selects each ID it holds in that copy before calling back, so the reads made by the
// callback find their subsystem there. nvm_change_subsystem works on the caller's own block
// instead.
nvm_view_t::nvm_view_t(const ppcfgreq_t *r) : copy(std::make_unique<ppcfgreq_t>(*r)) {}

void nvm_view_t::select(uint32_t id) {
    copy->nvmss_id = id;
    cfg_set(*copy, pg7_nvm_subsystem_id);
}

bool nvm_named(const ppcfgreq_t &r) { return cfg_has(r, pg7_nvm_subsystem_id) || cfg_has(r, pg7_nvm_subsystem_name); }

int nvm_walk(const char *prog, nvm_view_t &v, nvm_list_fn list, const std::function<int(uint32_t id)> &each) {
    cfg_block lb(&v.rec());
    int rc = list(&lb, prog);
    if (rc < 0) return rc;
    for (long id = 0; id < NVMSS_IDS; id++) {
        if (!nvmss_list_has(lb.reply, id)) continue;
        v.select((uint32_t)id);
        if ((rc = each((uint32_t)id)) < 0) return rc;
    }
    return 0;
}

int nvm_read_subsystem(const char *prog, nvm_view_t &v, bool all, nvmss_rec_t *s, bool *shown) {
    // The read gets a block of its own, so the list reply nvm_walk is still scanning is not
    // overwritten.
    cfg_block cb(&v.rec());
    int rc = all ? get_nvmss_info_base_all(&cb, prog) : get_nvmss_info_base(&cb, prog);
    if (rc < 0) return rc;
    nvmss_record(cb.reply, s);
    *shown = cfg_object_rsgrp(&v.rec(), s->rsgid) == 0;
    return 0;
}

int nvm_change_subsystem(const char *prog, cfg_cmdblk_t &cb) {
    int rc = get_nvmss_info_base(&cb, prog);
    if (rc < 0) return rc;
    nvmss_rec_t s;
    nvmss_record(cb.reply, &s);
    return cfg_object_rsgrp(cb.req, s.rsgid);
}

int nvm_series(cfg_cmdblk_t &cb, const char *prog, int (*read)(cfg_cmdblk_t *, const char *),
               const std::function<bool(wire_cref reply)> &each) {
    nvm_page_first(&cb);
    for (int n = 0;; n++) {
        // The limit ends a series whose replies go on reporting more; the result is 0 because the
        // portions read so far were already handed out.
        if (n == NVM_PORTIONS_MAX) {
            log_printf("[%s] the array reported more than %d portions of one list; the rest is not read.\n", prog,
                       NVM_PORTIONS_MAX);
            return 0;
        }
        int rc = read(&cb, prog);
        if (rc < 0) return rc;
        // each() runs before the test for more, so the last portion is handed over as well.
        if (!each(cb.reply) || !nvm_page_more(cb.reply)) return rc;
    }
}
