// The status words (SSB1) of the simulated arrays' refusals, one a cause,
// each with the text an array gives for it (GET_USR_AUTH 244/3, the text of
// two SSB codes: "ssbmsg codes" answers these for any second word). The
// second word of a refusal is the opcode of the refused request (0 for the
// address-level refusals). Every refusal of every feature takes its word
// from this table; docs/arraysim.md lists it, and a test holds the two and
// the example site's texts in step.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

enum : uint16_t {
    // The device and its addresses.
    SSB_NOT_SUPPORTED = 0xB980,   // an opcode (or form) the array does not know or answer
    SSB_NO_COMMAND = 0xB981,      // a read of a command block address with nothing written there
    SSB_NO_LDEV = 0xB982,         // no LDEV at the address, or an LDEV not defined
    SSB_NO_PORT = 0xB983,         // a port not defined
    SSB_BAD_ADDRESS = 0xB984,     // a block address outside what the device answers
    SSB_BAD_LENGTH = 0xB985,      // a transfer length that does not match the CDB
    // Logins.
    SSB_NO_LOGIN = 0xB986,        // a request without the session words of a login
    SSB_NO_CAPABILITY = 0xB987,   // a pair order the session's user has no capability for
    // The pair orders and the guard writes.
    SSB_PAIR_STATE = 0xB9C0,      // the volume's pair state does not allow the order
    SSB_PAIR_PARTNER = 0xB9C1,    // no partner volume at the serial and address of the order
    SSB_PAIR_ORDER = 0xB9C2,      // a malformed order (function code, serial of another array)
    SSB_RSRC_GROUP = 0xB9C3,      // the journal volume's resource group is not the user's
    SSB_RETENTION = 0xB9C4,       // a guarding flag under retention would be cleared
    SSB_GUARD_PARAM = 0xB9C5,     // a block check without a block size
    // The configuration objects.
    SSB_CFG_NO_OBJECT = 0xB9D0,   // no such port, host group, name, subsystem, server ...
    SSB_CFG_EXISTS = 0xB9D1,      // the object is there already
    SSB_CFG_PARAM = 0xB9D2,       // a parameter the array does not take
    SSB_CFG_RSGRP = 0xB9D3,       // a resource group outside the session's user's groups
    SSB_CFG_REQID = 0xB9D4,       // a request ID not granted, or used already
    SSB_CFG_FULL = 0xB9D5,        // no room (LUNs, servers, namespace IDs)
    SSB_CFG_PASSWORD = 0xB9D6,    // a one-time password that does not match
    SSB_CFG_SUBCODE = 0xB9D7,     // a sub-code the array does not model
    SSB_CFG_IN_USE = 0xB9D8,      // the object still holds others (LDEVs, resources)
    SSB_PORT_IN_USE = 0xB9D9,     // a port's attribute or mode changed under objects the new one does not take
    SSB_LUN_BOUND = 0xB9DA,       // a LUN number at or beyond the array's LUNs of a host group
    SSB_SNAP_STATE = 0xB9DB,      // the snapshot pair's state does not allow the operation
    SSB_NO_REMOTE = 0xB9DC,       // no array of the serial (and identification) at the far end
    SSB_PATH_PORT = 0xB9DD,       // a remote-copy path over a port without the attribute it needs
    SSB_NO_EXT_LUN = 0xB9DE,      // the external storage port has no LUN of that number
    SSB_DRIVE_USAGE = 0xB9DF,     // a drive that is not in the use the operation needs
    // The LDEVs, pools and journals.
    SSB_LDEV_DEFINED = 0xB9E0,    // create: the LDEV is there already
    SSB_LDEV_UNDEFINED = 0xB9E1,  // no such LDEV
    SSB_NO_SOURCE = 0xB9E2,       // no such pool, journal, parity or external group, drive
    SSB_NO_SPACE = 0xB9E3,        // the group has no free area that large
    SSB_NO_FREE_LDEV = 0xB9E4,    // automatic number: none free in the range and resource group
    SSB_RSGRP = 0xB9E5,           // the resource group is not the session user's
    SSB_OTP = 0xB9E6,             // the one-time password does not match
    SSB_LDEV_IN_USE = 0xB9E7,     // the LDEV has LU paths or is a command device
    SSB_PRIVILEGE = 0xB9E8,       // the session's user lacks the privilege
    SSB_BAD_REQUEST = 0xB9E9,     // an action or selector the array does not serve
    SSB_VOL_IN_USE = 0xB9EA,      // a volume a journal or pool has already (registered again, mapped), or named twice
    SSB_POOL_ID = 0xB9EB,         // a new pool's ID beyond the array's pool IDs
    SSB_LDEV_PAIRED = 0xB9EC,     // the LDEV is a volume of a pair or a snapshot
    SSB_LDEV_MEMBER = 0xB9ED,     // the LDEV is in an LDEV or QoS group, a namespace or a quorum disk
    SSB_POOL_NAME = 0xB9EE,       // a register names a pool of that ID by another name
    SSB_POOL_KIND = 0xB9EF,       // a snapshot into a pool that does not support snapshots
    // The requests.
    SSB_CFG_NO_REQUEST = 0xB9F0,  // a read by request ID of an ID under which no request is known
    SSB_CFG_NO_MIXPORT = 0xB9F1,  // a LUN map on an array without mixed ports
    // The kinds of port.
    SSB_PORT_ATTR = 0xB9F2,       // a LUN path, host group, login or external path on a port of another attribute
    SSB_NOT_ISCSI = 0xB9F3,       // an iSCSI target, ping, discovery or login test on a port that is no iSCSI port
    SSB_NOT_NVME = 0xB9F4,        // an NVM subsystem port on a port that is no NVMe port
    SSB_NO_PORTAL = 0xB9F5,       // no iSCSI portal at the address, or none that offers the target
    // The array itself.
    SSB_NOT_KEPT = 0xB9F6,        // a change whose state the array could not keep (its state file not written): undone
};

struct SsbCode {
    uint16_t code;
    const char *text;   // what the array says of it (at most 128 characters)
};

inline constexpr SsbCode kSsbCodes[] = {
    {SSB_NOT_SUPPORTED, "The array does not support this request."},
    {SSB_NO_COMMAND, "No command was written at the command block address."},
    {SSB_NO_LDEV, "No LDEV is defined at the address or number given."},
    {SSB_NO_PORT, "The port is not defined."},
    {SSB_BAD_ADDRESS, "The block address is out of the range of the device."},
    {SSB_BAD_LENGTH, "The transfer length does not match the command."},
    {SSB_NO_LOGIN, "The request carries no session of a logged-in user."},
    {SSB_NO_CAPABILITY, "The user has no authority for this pair operation."},
    {SSB_PAIR_STATE, "The pair status of the volume does not allow the operation."},
    {SSB_PAIR_PARTNER, "There is no partner volume at the serial number and address given."},
    {SSB_PAIR_ORDER, "The pair operation is malformed."},
    {SSB_RSRC_GROUP, "The journal volume is in a resource group the user may not use."},
    {SSB_RETENTION, "The guarding flag cannot be cleared while its retention time runs."},
    {SSB_GUARD_PARAM, "A block check needs a block size."},
    {SSB_CFG_NO_OBJECT, "The object is not defined."},
    {SSB_CFG_EXISTS, "The object is already defined."},
    {SSB_CFG_PARAM, "A parameter of the request is not valid."},
    {SSB_CFG_RSGRP, "The object is in a resource group the user may not use."},
    {SSB_CFG_REQID, "The request ID was not given out, or is used already."},
    {SSB_CFG_FULL, "There is no free number or room left for the object."},
    {SSB_CFG_PASSWORD, "The one-time password is not correct."},
    {SSB_CFG_SUBCODE, "The array does not support this kind of setting."},
    {SSB_CFG_IN_USE, "The object still holds LDEVs or other resources."},
    {SSB_PORT_IN_USE, "The port has LUN paths, logins or other objects that the new attribute or mode does not take."},
    {SSB_LUN_BOUND, "The LUN number exceeds the maximum LUN number of the host group."},
    {SSB_SNAP_STATE, "The status of the snapshot pair does not allow the operation."},
    {SSB_NO_REMOTE, "There is no remote storage system of the serial number and identification given."},
    {SSB_PATH_PORT, "The port does not have the attribute a remote-copy path needs (local MCU, remote RCU)."},
    {SSB_NO_EXT_LUN, "The external storage port is not seen, or has no LUN of that number."},
    {SSB_DRIVE_USAGE, "The drive is not free, or not a spare drive."},
    {SSB_LDEV_DEFINED, "The LDEV is already defined."},
    {SSB_LDEV_UNDEFINED, "The LDEV is not defined."},
    {SSB_NO_SOURCE, "The pool, journal, parity group, external group, drive or drive box is not defined."},
    {SSB_NO_SPACE, "The group has no free area of that size."},
    {SSB_NO_FREE_LDEV, "No LDEV number is free in the range."},
    {SSB_RSGRP, "The LDEV or group is in a resource group the user may not use."},
    {SSB_OTP, "The one-time password is not correct."},
    {SSB_LDEV_IN_USE, "The LDEV has LU paths or is a command device."},
    {SSB_PRIVILEGE, "The user does not have the privilege the request needs."},
    {SSB_BAD_REQUEST, "The array does not support this action or selector."},
    {SSB_VOL_IN_USE, "The volume or group already belongs to a journal or a pool."},
    {SSB_POOL_ID, "The pool ID exceeds the pool IDs of the array."},
    {SSB_LDEV_PAIRED, "The LDEV is a volume of a pair or of a snapshot."},
    {SSB_LDEV_MEMBER, "The LDEV belongs to an LDEV group, a QoS group, an NVMe namespace or a quorum disk."},
    {SSB_POOL_NAME, "The pool of that ID has another name."},
    {SSB_POOL_KIND, "The pool does not support snapshots."},
    {SSB_CFG_NO_REQUEST, "No request of that ID is known to the array."},
    {SSB_CFG_NO_MIXPORT, "The array has no mixed ports: its ports have no host groups to name an LU by."},
    {SSB_PORT_ATTR, "The port's attribute or mode does not take the object (a host's LUN path needs a target port)."},
    {SSB_NOT_ISCSI, "The port is not an iSCSI port."},
    {SSB_NOT_NVME, "The port is not an NVMe port."},
    {SSB_NO_PORTAL, "No iSCSI portal answers at the address, or it offers no target of that name."},
    {SSB_NOT_KEPT, "The array could not keep the change, so it made none of it: its state file was not written "
                   "(arraysim's standard error says why)."},
};
inline constexpr size_t kSsbCodeCount = sizeof kSsbCodes / sizeof kSsbCodes[0];

// The entry of a code; null for a code no refusal gives.
inline const SsbCode *ssb_code(uint16_t code) {
    for (const SsbCode &c : kSsbCodes)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace sim
