// The control "cfg <serial> <scenario line>": any line a scenario may hold
// for an array (of any feature), applied to that array while the hosts run,
// as the line would in a scenario; a line of the simulator as a whole
// ("hba", "part", ...) takes "cfg - <line>". A line that adds a LUN path
// gives it its host device at once.
#include "registry.h"

namespace sim {

namespace {

void ctl_cfg(CtlCtx &c) {
    const std::string usage = "usage: cfg <serial>|- <scenario line>";
    if (c.w.size() < 3) return c.err(usage);
    Words line(c.w.begin() + 2, c.w.end());
    std::string why;
    if (c.w[1] == "-") {
        const ModelLineDef *d = registry().model_line(line[0]);
        if (!d) return c.err("no line '" + line[0] + "' of the simulator");
        if (!d->parse(c.sim.model, line, why)) return c.err(why);
    } else {
        Array *a = ctl_array(c, 3, usage);
        if (!a) return;
        const LineDef *d = registry().line(line[0]);
        if (!d) return c.err("no scenario line '" + line[0] + "'");
        if (!d->parse(*a, line, why)) return c.err(why.empty() ? "line refused" : why);
        a->reindex();
    }
    const std::string dup = c.sim.model.name_paths();
    if (!dup.empty()) return c.err("device name " + dup + " used twice");
    c.sim.changed();
    c.ok();
}

}  // namespace

void register_cfg_control(Registry &r) { r.controls({{"cfg", ctl_cfg}}); }

}  // namespace sim
