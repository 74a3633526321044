// The simulator's feature tables.
#include "registry.h"

#include "cfgblocks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace sim {

namespace {

// Fills and reads the tables that tie opcodes, line words, request kinds and sub-codes to their
// handlers. Registration appends to lists or inserts into maps, and a key that is already taken
// ends in an abort that prints it. Lookups answer null for an unknown key, while admissions,
// extensions and finish checks run in registration order and stop at the first false. One table
// object serves the whole process: fill_registry() must have completed before registry() hands it
// out, and then as const.
[[noreturn]] void twice(const char *what, const std::string &name) {
    fprintf(stderr, "arraysim: %s %s registered twice\n", what, name.c_str());
    abort();
}

}  // namespace

void Registry::ops(std::initializer_list<OpDef> defs) {
    for (auto &d : defs) {
        // A slot counts as taken once its name is non-null, so every definition needs a name. The
        // range is tested first, which keeps the index within the 256 slots.
        if (d.opcode < 0 || d.opcode > 255 || ops_[d.opcode].name) twice("opcode", std::to_string(d.opcode));
        ops_[d.opcode] = d;
    }
}

// Scenario words and state words share lines_, so a word taken by state_lines() cannot be
// registered here as well.
void Registry::scenario_lines(std::initializer_list<LineDef> defs, LineWriter w) {
    for (auto &d : defs)
        if (!lines_.emplace(d.word, d).second) twice("scenario word", d.word);
    // A null writer is left out here because write_lines() calls its writers without testing them.
    if (w) scenario_writers_.push_back(w);
}

void Registry::state_lines(std::initializer_list<LineDef> defs, LineWriter w) {
    for (auto &d : defs)
        if (!lines_.emplace(d.word, d).second) twice("state line", d.word);
    if (w) state_writers_.push_back(w);
}

void Registry::ident(IdentFill f) { ident_.push_back(f); }

void Registry::extend(int opcode, OpExec more, OpWrite more_write) {
    // The opcode's own definition must be in place before it is extended, so the owning feature
    // has to register first; otherwise the process stops here.
    if (opcode < 0 || opcode > 255 || !ops_[opcode].name) twice("extension of opcode", std::to_string(opcode));
    if (more) more_exec_[opcode].push_back(more);
    if (more_write) more_write_[opcode].push_back(more_write);
}

void Registry::admission(OpAdmit f) { admit_.push_back(f); }

void Registry::finish(ModelFinish f) { finish_.push_back(f); }

bool Registry::finish_model(Model &m, std::string &why) const {
    for (ModelFinish f : finish_)
        if (!f(m, why)) return false;
    return true;
}

bool Registry::admit(Ctx &c, const DevBlock &req, Refusal &why) const {
    for (auto f : admit_)
        if (!f(c, req, why)) return false;
    return true;
}

bool Registry::exec_more(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) const {
    // An opcode outside 0 to 255 has no extension list. It counts as accepted, and the arrays are
    // not indexed with it.
    if (req.opcode < 0 || req.opcode > 255) return true;
    for (OpExec f : more_exec_[req.opcode])
        if (!f(c, req, rep, why)) return false;
    return true;
}

bool Registry::write_more(Ctx &c, const DevBlock &req, Refusal &why) const {
    if (req.opcode < 0 || req.opcode > 255) return true;
    for (OpWrite f : more_write_[req.opcode])
        if (!f(c, req, why)) return false;
    return true;
}

void Registry::controls(std::initializer_list<CtlDef> defs) {
    for (auto &d : defs)
        if (!controls_.emplace(d.word, d).second) twice("control command", d.word);
}

const LineDef *Registry::line(const std::string &word) const {
    auto it = lines_.find(word);
    return it == lines_.end() ? nullptr : &it->second;
}

const CtlDef *Registry::control(const std::string &word) const {
    auto it = controls_.find(word);
    return it == controls_.end() ? nullptr : &it->second;
}

void Registry::write_lines(const Array &a, std::ostream &o) const {
    for (auto w : scenario_writers_) w(a, o);
    for (auto w : state_writers_) w(a, o);
}

void Registry::fill_ident(const Array &a, const Path &p, std::vector<uint8_t> &b) const {
    for (auto f : ident_) f(a, p, b);
}

Array *ctl_array(CtlCtx &c, size_t words, const std::string &usage) {
    long long serial;
    // w[1] is read whatever 'words' says, so a size of at least 2 is tested on its own: a call
    // with words 0 still cannot read past the end.
    if (c.w.size() < words || c.w.size() < 2 || !num(c.w[1], serial)) {
        c.err(usage);
        return nullptr;
    }
    Array *a = c.sim.model.find(uint32_t(serial));
    if (!a) c.err("no array " + c.w[1]);
    return a;
}

void ctl_apply_line(CtlCtx &c, Array &a, const Words &line, LineParse parse) {
    std::string why;
    // A refused line returns before changed() and ok(), so the only answer added is the err line.
    if (!parse(a, line, why)) return c.err(why);
    c.sim.changed();
    c.ok();
}

void ctl_start_now(CtlCtx &c, Words &line, const std::string &what, const std::string &from) {
    bool given = false, start = false;
    for (auto &x : line) {
        // rfind from position 0 can match only at the start, which makes it a prefix test. With
        // what "x" and from "y", the line "x=1" gains y=<now>, while "x=1 y=5" stays as it is.
        given = given || x.rfind(what + "=", 0) == 0;
        start = start || x.rfind(from + "=", 0) == 0;
    }
    if (given && !start) line.push_back(from + "=" + std::to_string(c.sim.clock.now_ms()));
}

void Registry::model_lines(std::initializer_list<ModelLineDef> defs, ModelLineWriter w) {
    // lines_ is searched too, so that a word already naming an array's line cannot also name a
    // line of the whole model.
    for (auto &d : defs)
        if (lines_.count(d.word) || !model_lines_.emplace(d.word, d).second) twice("model line", d.word);
    if (w) model_writers_.push_back(w);
}

void Registry::kinds(std::initializer_list<KindDef> defs) {
    for (auto &d : defs)
        if (!kinds_.emplace(d.kind, d.serve).second) twice("device request kind", std::to_string(d.kind));
}

const ModelLineDef *Registry::model_line(const std::string &word) const {
    auto it = model_lines_.find(word);
    return it == model_lines_.end() ? nullptr : &it->second;
}

void Registry::write_model_lines(const Model &m, std::ostream &o) const {
    for (auto w : model_writers_) w(m, o);
}

KindServe Registry::kind(uint16_t k) const {
    auto it = kinds_.find(k);
    return it == kinds_.end() ? nullptr : it->second;
}

void Registry::subcodes(std::initializer_list<SubDef> defs) {
    // The key is opcode and sub-code together: sub-code 3 may be registered under 242 and again
    // under 245, but not twice under 242.
    for (auto &d : defs)
        if (!subs_.emplace(std::make_pair(d.opcode, d.sub), d).second)
            twice(("sub-code of opcode " + std::to_string(d.opcode)).c_str(), std::to_string(d.sub));
}

const SubDef *Registry::sub(int opcode, int sub) const {
    auto it = subs_.find({opcode, sub});
    return it == subs_.end() ? nullptr : &it->second;
}

namespace {

bool unmodelled(Ctx &c, const DevBlock &req, Refusal &why) {
    c.log.add("refused serial=" + std::to_string(c.array.serial) + " op=" + std::to_string(req.opcode) +
              " sub=" + std::to_string(req.port) + ": sub-code not modelled");
    why = {5, 0x24, 0, SSB_CFG_SUBCODE, uint16_t(req.opcode)};
    return false;
}

}  // namespace

bool sub_exec(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const SubDef *d = registry().sub(req.opcode, req.port);
    // A sub-code registered with a write handler alone is refused here just like an unknown one.
    if (!d || !d->exec) return unmodelled(c, req, why);
    return d->exec(c, req, rep, why);
}

bool sub_write(Ctx &c, const DevBlock &req, Refusal &why) {
    const SubDef *d = registry().sub(req.opcode, req.port);
    if (!d || !d->write) return unmodelled(c, req, why);
    return d->write(c, req, why);
}

namespace {

Registry &tables() {
    static Registry r;
    return r;
}
// Stored with release after the fill and loaded with acquire in registry(), so a thread that sees
// true also sees the finished tables. It is still false during the fill, so a fill function that
// calls registry() aborts.
std::atomic<bool> filled{false};

}  // namespace

void fill_registry(void (*fill)(Registry &)) {
    // The initialiser of a local static runs once and concurrent callers wait for it. A later call
    // with another 'fill' therefore changes nothing.
    static const bool once = [fill] {
        fill(tables());
        filled.store(true, std::memory_order_release);
        return true;
    }();
    (void)once;
}

const Registry &registry() {
    if (!filled.load(std::memory_order_acquire)) {
        fputs("arraysim: the feature tables are read before a simulator was made\n", stderr);
        abort();
    }
    return tables();
}

}  // namespace sim
