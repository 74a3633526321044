// The parts of the groups feature (feature_groups.cpp registers them and
// reads and writes their scenario and state lines), each in a file of its
// own: LDEV and copy groups (feature_ldevgroups.cpp), resource groups
// (feature_rsgroups.cpp), parity and external groups (feature_pgroups.cpp),
// external storage (feature_extstorage.cpp) and remote copy units
// (feature_rcus.cpp). What they share is here: the page of a read, the
// 64-bit fields, and the object kinds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cfgblocks.h"
#include "objtable.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

// The page number of a GET_CLI_PARAM request (parameter header bytes 3..4).
inline int cli_page(const DevBlock &req) { return int(bo::get_be16(req.hdr + cli::HdrPage)); }

// A WWN (and any 64-bit value): 8 bytes, high word first.
inline void put_wwn(uint8_t *p, uint64_t w) {
    constexpr size_t kWwnHigh = 0, kWwnLow = 4;
    bo::put_be32(p + kWwnHigh, uint32_t(w >> 32));
    bo::put_be32(p + kWwnLow, uint32_t(w));
}
inline uint64_t get_wwn(const uint8_t *p) {
    constexpr size_t kWwnHigh = 0, kWwnLow = 4;
    return (uint64_t(bo::get_be32(p + kWwnHigh)) << 32) | bo::get_be32(p + kWwnLow);
}

// The target ports of external systems that a port sees (feature_extstorage.cpp)
// and the remote iSCSI target ports (feature_rcus.cpp).
extern const ObjKind kExtPort, kRtar;

// LDEV groups and copy groups: GET_CLI_PARAM 2, SET_CLI_PARAM 1 and 2.
bool cli_ldevgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
bool set_copygroup(Ctx &c, const DevBlock &req, Refusal &why);
bool set_ldevgroup(Ctx &c, const DevBlock &req, Refusal &why);

// Resource groups: GET_CLI_PARAM 4, the lock state of GET_USR_AUTH 2 (an
// extension of that opcode), SET_CLI_PARAM 4.
bool cli_rsrcgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
bool more_lock_state(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
bool set_rsgroup(Ctx &c, const DevBlock &req, Refusal &why);

// Parity and external groups: GET_CLI_PARAM 17.
bool cli_raidgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);

// External storage: GET_CLI_PARAM 10, SET_CLI_PARAM 10, GETLDEV's safety
// check byte (an extension of GETLDEV); the path group of an ID (made when
// 'make' and there is none; null otherwise).
bool cli_external(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
bool set_eldevprov(Ctx &c, const DevBlock &req, Refusal &why);
bool getldev_ext_safety(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
SimExtPathGroup *path_group(Array &a, int id, bool make);

// Remote copy units, their paths and the remote iSCSI ports: GET_CLI_PARAM
// 12, SET_CLI_PARAM 12.
bool cli_rcus(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
bool set_rcupath(Ctx &c, const DevBlock &req, Refusal &why);

}  // namespace sim
