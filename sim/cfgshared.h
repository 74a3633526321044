// What the configuration features (ports, ppc, nvm, system) use of the
// others: the session's rights, the request IDs handed out and an LDEV's
// resource group (auth.h, also the LDEV and pair features' and GETLDEV's),
// the outcome of a change under a request ID, and the objects of the others.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <string>

#include "auth.h"
#include "exec.h"
#include "registry.h"

namespace sim {

// A SET_CLI_PARAM change that carried a request ID the array handed out has
// ended, done (why null) or refused: the ID goes back to the pool and its
// outcome is kept for the reads by request ID (feature_lasterr.cpp).
void request_ended(Array &a, uint32_t id, const Refusal *why);
// The array refused a change (the write of its block): a configuration
// order (SET_CLI_PARAM, the LUN and priority-control orders) becomes the last
// error of its session's user, one more in the user's count
// (feature_lasterr.cpp). A request of no session on an array that requires
// a login is no user's. True when a user's last error changed.
bool change_refused(Array &a, const DevBlock &req, const Refusal &why);

// The settings options of a "port" line beyond alpa= and type=
// (feature_ports.cpp): false with 'why' for a word it does not take; and
// their text for a state file.
bool port_option(Array &a, Port &p, const std::string &k, const std::string &v, std::string &why);
std::string port_options_text(const Port &p);

// The index in the server table of the server with an ID (-1: none has it;
// feature_system.cpp).
int server_index_of_id(const Array &a, int id);

// The pseudo WWN an array gives an iSCSI name at an address (16 bytes,
// GET_CLI_PARAM 23 selector 2), and the one of priority control (no
// address); never all zero.
std::array<uint8_t, 8> iscsi_pseudo_wwn(const std::string &name, const uint8_t *addr16);
std::array<uint8_t, 8> iscsi_ppc_wwn(const std::string &name);
// A registered external target of that name on the port (0xFF: any port).
bool iscsi_target_known(const Array &a, int port, const std::string &name);
// GET_CLI_PARAM 23 beyond selector 2, and SET_CLI_PARAM 23 (feature_iscsi.cpp).
bool iscsi_targ_read(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);
// The namespace an LDEV is (feature_nvm.cpp): its subsystem, namespace ID
// and the subsystem's ports in ascending order; false when it is none.
bool nvm_namespace_of(const Array &a, int ldev, uint32_t &subsystem, int &nsid, std::vector<int> *ports);
// The QoS settings an LDEV has (feature_qos.cpp).
bool qos_has_ldev(const Array &a, int ldev);

// The parts of feature "ports" in their own files.
void register_hgrps(Registry &r);   // host groups and LUN maps (feature_hgrp.cpp)
void register_names(Registry &r);   // WWNs, iSCSI names, CHAP users, logins (feature_names.cpp)

}  // namespace sim
