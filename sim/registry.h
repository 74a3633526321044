// What the simulated arrays can do, gathered in tables that each feature
// fills from its own file: the opcodes of device blocks (with the handler
// that answers at the READ and the one that changes state at the WRITE), the
// scenario words, the state-file lines, the fields a feature adds to the
// identification block, and the control commands. A new feature is one new
// file with a register_<feature>() function, called from features.cpp.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "exec.h"
#include "objtable.h"

namespace sim {

using Words = std::vector<std::string>;

// What a handler sees: the whole model (every array), the array and device
// addressed, the simulated clock and the log. A handler that changes what a
// state file holds sets 'changed'; the executor sets 'exchanged' for what an
// exchange leaves that it alone needs (a block held at a command block
// address, an address assigned or released): both are saved, but only a
// change is refused when its state cannot be kept.
struct Ctx {
    Model &model;
    Array &array;
    Path *path;      // the host device the command came through
    Ldev *ldev;      // its LDEV
    Clock &clock;
    Log &log;
    bool changed = false;
    std::string host;   // the host the command came from ("" the default one)
    std::string to_record;   // what a taken write-only command records (op_record)
    bool exchanged = false;
};

// Header form of an opcode's device blocks: the address header (8 bytes, or
// 12 on mixed-port arrays), or the parameter header on type 01 arrays only,
// or on every array.
enum class HdrForm : uint8_t { Address, Param01, Param };

// Answers at the READ of the held block; false with 'why' refuses it.
using OpExec = bool (*)(Ctx &, const DevBlock &req, OpReply &rep, Refusal &why);
// Runs at the WRITE of the block (a write-only opcode changes state here);
// false with 'why' refuses the write.
using OpWrite = bool (*)(Ctx &, const DevBlock &req, Refusal &why);

// The write of a write-only opcode: what it asked is noted (exec.cpp), and
// recorded by record_taken() once every part of the write took it (the
// executor's last step), so that a refused write records nothing.
bool op_record(Ctx &c, const DevBlock &req, Refusal &why);
void record_taken(Ctx &c);

struct OpDef {
    int opcode;
    const char *name;
    HdrForm hdr;
    OpExec exec;     // null: write-only, reading it back is refused
    OpWrite write;   // null: nothing happens at the write but holding the block
};

// A scenario or state-file line: true when taken, false with 'why' set.
using LineParse = bool (*)(Array &, const Words &, std::string &why);
struct LineDef {
    const char *word;
    LineParse parse;
};
// Writes the lines of one feature for an array (scenario or state format).
using LineWriter = void (*)(const Array &, std::ostream &);
// Fills a feature's fields of the identification block that 'a' presents
// through the command device at 'p'.
using IdentFill = void (*)(const Array &a, const Path &p, std::vector<uint8_t> &block);

// A line of the simulator as a whole rather than of one array (the host's
// side: adapters, partitions, volumes, file systems, mounts); taken anywhere
// in a scenario and written after the arrays.
using ModelLineParse = bool (*)(Model &, const Words &, std::string &why);
struct ModelLineDef {
    const char *word;
    ModelLineParse parse;
};
using ModelLineWriter = void (*)(const Model &, std::ostream &);

// A device-socket request kind of a feature: the reply frame to a request
// frame (the frame is whole; its kind is the one registered).
using KindServe = std::vector<uint8_t> (*)(Sim &, const std::vector<uint8_t> &frame);
struct KindDef {
    uint16_t kind;
    KindServe serve;
};

// Runs once a whole scenario is read, every array known (a line may speak of
// an array defined after it): false with 'why' refuses the scenario.
using ModelFinish = bool (*)(Model &, std::string &why);

// Admission of a device block before its opcode's handlers (at the WRITE
// and at the READ): false with 'why' refuses it (an array that requires a
// login refuses requests without the session words of one).
using OpAdmit = bool (*)(Ctx &, const DevBlock &req, Refusal &why);

// A control command: answer lines go to 'reply'; the last one is "ok" or
// "err <text>" (ok() and err() add them).
struct CtlCtx {
    Sim &sim;
    const Words &w;
    const std::string &state_path;
    std::string &reply;
    bool &quit;
    void ok() { reply += "ok\n"; }
    void err(const std::string &e) { reply += "err " + e + "\n"; }
    void line(const std::string &l) { reply += l + "\n"; }
};
struct CtlDef {
    const char *word;
    void (*run)(CtlCtx &);
};
// The array a control names by its serial in w[1] (with at least 'words'
// words); null after the usage or "no array" answer.
Array *ctl_array(CtlCtx &c, size_t words, const std::string &usage);
// A control that changes an array as a scenario line would: the line parsed,
// the state saved, "ok" or the refusal answered.
void ctl_apply_line(CtlCtx &c, Array &a, const Words &line, LineParse parse);
// A line that gives "<what>=" without "<from>=": from now (the simulated
// time) on.
void ctl_start_now(CtlCtx &c, Words &line, const std::string &what, const std::string &from);

// A sub-code of the CLI-parameter opcodes (242 and 244 read, 245 changes):
// the parameter header's first byte selects the object, and each feature
// registers the sub-codes it models. A sub-code nobody registered is refused
// and logged.
struct SubDef {
    int opcode;
    int sub;
    const char *name;
    OpExec exec;     // 242, 244
    OpWrite write;   // 245
};
// The owners' dispatch of a sub-code (exec_cfg.cpp, exec_auth.cpp, exec.cpp).
bool sub_exec(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
bool sub_write(Ctx &c, const DevBlock &req, Refusal &why);

class Registry {
  public:
    void ops(std::initializer_list<OpDef> defs);
    // Scenario words and the writer of their lines; state lines (run-time
    // state, also taken in scenarios) are written after every scenario line.
    void scenario_lines(std::initializer_list<LineDef> defs, LineWriter w);
    void state_lines(std::initializer_list<LineDef> defs, LineWriter w);
    void ident(IdentFill f);
    void controls(std::initializer_list<CtlDef> defs);
    // Another feature's part of an opcode a feature registered: its exec runs
    // on the reply after the owner's, its write after the owner's; several
    // extensions of one opcode run in the order they were registered.
    void extend(int opcode, OpExec more, OpWrite more_write);
    void admission(OpAdmit f);
    void finish(ModelFinish f);
    void model_lines(std::initializer_list<ModelLineDef> defs, ModelLineWriter w);
    void kinds(std::initializer_list<KindDef> defs);
    // The sub-codes a feature models (SubDef above): the owners of 242, 244
    // and 245 hand each to its feature (sub_exec, sub_write).
    void subcodes(std::initializer_list<SubDef> defs);
    const SubDef *sub(int opcode, int sub) const;
    // Object kinds of the configuration (objtable.h): each kind's scenario
    // and state lines, their writer (in this place of the order) and the
    // control "<word> add|set|del|list".
    void objects(std::initializer_list<const ObjKind *> kinds);
    const ObjKind *object(const std::string &word) const;
    const std::vector<const ObjKind *> &object_kinds() const { return object_list_; }

    // Runs the admissions, and the extensions of an opcode.
    bool admit(Ctx &c, const DevBlock &req, Refusal &why) const;
    bool exec_more(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) const;
    bool write_more(Ctx &c, const DevBlock &req, Refusal &why) const;

    const OpDef *op(int opcode) const { return opcode >= 0 && opcode < 256 && ops_[opcode].name ? &ops_[opcode] : nullptr; }
    const LineDef *line(const std::string &word) const;
    const CtlDef *control(const std::string &word) const;
    void write_lines(const Array &a, std::ostream &o) const;
    void fill_ident(const Array &a, const Path &p, std::vector<uint8_t> &b) const;
    bool finish_model(Model &m, std::string &why) const;
    const ModelLineDef *model_line(const std::string &word) const;
    void write_model_lines(const Model &m, std::ostream &o) const;
    KindServe kind(uint16_t k) const;

  private:
    OpDef ops_[256] = {};
    std::map<std::string, LineDef> lines_;
    std::vector<std::function<void(const Array &, std::ostream &)>> scenario_writers_, state_writers_;
    std::vector<IdentFill> ident_;
    std::map<std::string, CtlDef> controls_;
    std::vector<OpExec> more_exec_[256];
    std::vector<OpWrite> more_write_[256];
    std::vector<OpAdmit> admit_;
    std::vector<ModelFinish> finish_;
    std::map<std::string, ModelLineDef> model_lines_;
    std::vector<ModelLineWriter> model_writers_;
    std::map<uint16_t, KindServe> kinds_;
    std::map<std::pair<int, int>, SubDef> subs_;
    std::map<std::string, const ObjKind *> objects_;
    std::vector<const ObjKind *> object_list_;
};

// The tables. The features fill them once, when the first simulator is made
// (Sim(), features.cpp, which names every feature): nothing below names the
// features, and reading the tables before is a fault of the caller (it
// stops the process with a message).
const Registry &registry();
// Fills the tables with 'fill' unless they are filled.
void fill_registry(void (*fill)(Registry &));
void register_features(Registry &r);

// The features (features.cpp calls them in this order).
void register_scenario_base(Registry &r);  // the array's own scenario lines (scenario.cpp)
void register_base(Registry &r);       // GETLDEV, SHOWPAIR, the write-only opcodes, run-time state lines (exec.cpp)
void register_cfg_reads(Registry &r);  // configuration reads (exec_cfg.cpp)
void register_mgr_reads(Registry &r);  // a manager's request reads, instance counts (exec_mgr.cpp)
void register_pairs(Registry &r);      // pairs: SHOWPAIR, pair lines and commands (feature_pair.cpp)
void register_volumes(Registry &r);    // what a volume shows of itself: volume lines, GETLDEV fields (feature_volume.cpp)
void register_lu_ldevs(Registry &r);   // the LDEV list of each LU (feature_lu.cpp)
void register_auth(Registry &r);       // user logins, locks, request IDs, LDEV map data (exec_auth.cpp)
void register_journals(Registry &r);   // journals, pools, sequence data and commit progress, split markers, copy progress (feature_jnl.cpp)
void register_ctqm(Registry &r);       // consistency queues: GETCTQMDATA, the orders of SETCTQMORDER (feature_ctqm.cpp)
void register_pair_orders(Registry &r);   // CREATEPAIR, SUSPPAIR, ERASEPAIR; copy time; CTG IDs of GETLDEV (feature_pairops.cpp)
void register_guard(Registry &r);      // GETHARDDATA, SETHARDDATA and the guard lines (feature_guard.cpp)
void register_groups(Registry &r);     // LDEV, copy, resource, parity and external groups, external storage, RCUs (feature_groups.cpp, the parts groups.h names)
void register_ldevs(Registry &r);      // the LDEV life cycle (SET_CLI_PARAM LDEVPROV), LDEV_MAP fields, LDEV lists (feature_ldevs.cpp)
void register_host(Registry &r);       // the host's side: adapters, partitions, volumes, mounts (feature_host.cpp)
void register_ports(Registry &r);      // ports, host groups, LUN maps, names, logins (feature_ports.cpp, feature_hgrp.cpp, feature_names.cpp)
void register_ppc(Registry &r);        // prioritized port control (feature_ppc.cpp)
void register_iscsi(Registry &r);      // iSCSI ping, discovery, login test, external targets (feature_iscsi.cpp)
void register_nvm(Registry &r);        // NVM subsystems (feature_nvm.cpp)
void register_qos(Registry &r);        // QoS of LDEVs and groups (feature_qos.cpp)
void register_units(Registry &r);      // MP busy counters, the SSIDs of the control units (feature_units.cpp)
void register_system(Registry &r);     // system settings, user system options, servers (feature_system.cpp)
void register_migration(Registry &r);  // the array-family migration (feature_migration.cpp)
void register_copyopt(Registry &r);    // the copy functions' options (feature_copyopt.cpp)
void register_drives(Registry &r);     // drives, drive boxes, parity-group changes (feature_drives.cpp)
void register_sysop(Registry &r);      // the system option information (feature_sysop.cpp)
void register_snap(Registry &r);       // snapshot groups and pairs, quorum disks (feature_snap.cpp)
void register_lasterr(Registry &r);    // users' last errors, request outcomes, SSB texts (feature_lasterr.cpp)
void register_relations(Registry &r);  // what stands on the objects: the control "uses" (relations.cpp)
void register_cfg_control(Registry &r);   // "cfg <serial> <scenario line>" (ctl_cfg.cpp)
void register_inquiry(Registry &r);    // attribute files of host devices, blocks loaded into volumes (feature_inq.cpp)
void register_controls(Registry &r);   // control commands of the server (server.cpp)

}  // namespace sim
