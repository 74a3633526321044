// IP command-device client (module "klivmc"): command devices that this
// instance reaches over UDP through a serving manager instance instead of a
// local SCSI device.
//
// A name "\\.\IPCMD-<address>-<service>[-<unit>]" or "IPCMD-..." opens as a
// descriptor from -1024 to -2 (slot i of a 1023-slot table is i - 1024), so
// it never collides with a descriptor of the system or with -1. Every SCSI
// command travels as one R_SC_COMMAND datagram (peer type 6) over the one
// client endpoint of the process and is answered by one R_SC_COMMAND_ACK
// (type 14). A command-block write whose opcode expects a reply is held and
// sent together with the following read.
//
// Main-loop thread only (and single-threaded client processes): the target
// address, the endpoint, its incarnation counter and the descriptor table are
// process-wide and unlocked.
#pragma once
#include "manager/hooks.h"
#include <cstdint>

#include "manager/klivmdc.h"
#include "platform/inquiry.h"

struct sc_req_t;

// ---- The R_SC_COMMAND datagram (ipcmd_msg) ------------------------------------------
// The 56-byte peer header, then the CDB and the data. Numbers in the sender's
// byte order; the family word at 0 is the byte-order mark.
constexpr int IPCMD_MSG_MAX = RM_MSG_MAX;
constexpr int IPCMD_HDR = RM_HDR_SIZE;
constexpr int IPCMD_OFF_SENDER = RM_OFF_FAMILY;   // 32-byte address image of the sender
constexpr int IPCMD_OFF_TYPE = RM_OFF_TYPE;
constexpr int IPCMD_OFF_HDLHI = RM_OFF_HDLHI;     // request handle, never converted
constexpr int IPCMD_OFF_HDLLO = RM_OFF_HDLLO;
constexpr int IPCMD_OFF_STATUS = RM_OFF_RESULT;   // SCSI status of an answer
constexpr int IPCMD_OFF_BODYLEN = RM_OFF_LENGTH;
constexpr int IPCMD_OFF_INCNO = RM_OFF_RESV;      // incarnation number of the request
constexpr int IPCMD_OFF_CDB = 56;       // 16 bytes; byte 1 the unit ID
constexpr int IPCMD_OFF_DATA = 72;
constexpr int IPCMD_CDB_LEN = 16;
constexpr int IPCMD_DATA_MAX = IPCMD_MSG_MAX - IPCMD_OFF_DATA;   // 1976

constexpr int R_SC_COMMAND_ACK = R_SC_COMMAND + R_ACK;   // 14
enum : int32_t {
    IPSC_ST_TIMEOUT = 1024,      // no accepted answer in time, or no usable device
    IPSC_ST_WAITING = 1025,      // internal: still waiting
    IPSC_ST_PASSFAIL = 0x30000,  // the service could not pass the command on
};

constexpr int IPSC_SLOTS = 1023;
constexpr int IPSC_FD_BASE = -1024;   // descriptor of slot 0

// Native-order word access of a datagram (no alignment assumed).
int32_t ipmsg_get32(const uint8_t *msg, int off);
void ipmsg_put32(uint8_t *msg, int off, int32_t v);
// The body length of a datagram as a count that fits behind its header (0
// when it does not).
int32_t ipmsg_body_len(const uint8_t *msg);

// 1 for a WT(RD) opcode: its command block is held and sent with the next read.
int ipsc_is_wtrd_opcode(int opcode);

// ---- The inquiry record of a command device -----------------------------------------
// Decodes 256 bytes of standard INQUIRY data into rec (cleared first). 0, or
// -1 when the device is not a disk (logged).
int ipsc_decode_inquiry(const uint8_t *inq, inqinfo_t *rec);

// ---- Client ---------------------------------------------------------------------------
// Resolves a name into the process-wide target address and the unit ID; creates
// the client endpoint at the first call. The address, or null (errno 2 for a
// bad name, address or unit).
cfg_saddr_t *ip_scsi_open(const char *name, int32_t *unit);
int64_t ip_sctl_open(const char *name, int mode);   // -1024..-2, or -1
int ip_sctl_close(int64_t fd);                      // 0, or -1 (errno 9)
int64_t ip_sctl_lseek(int64_t fd, int64_t offset, int whence);
int ipsc_ioctl(int64_t fd, int type, void *buf);
int ip_scsi_io(const cfg_saddr_t *to, sc_req_t *req, int extlen, const void *ext);
int ip_sctl_wtrd(int dir, int64_t fd, void *buf, int count, int retry);
inqinfo_t *ip_sdevinq83(const char *name);
// Passes a received R_SC_COMMAND on to the IP command device at 'to' and waits
// for its answer: 0 with the answer's body in msg (the answer's status is
// returned when it is not 0), 1024 on time-out, 0x30000 when it cannot be sent.
int ip_pass_io(const cfg_saddr_t *to, uint8_t *msg, const char *sender);

// The context of an open descriptor (service side): its unit ID and address.
// 0, -1 outside the table or no table yet, IPSC_FD_EMPTY an empty slot.
constexpr int IPSC_FD_EMPTY = -2;   // not a result code: ipsc_fd_target's own outcome
int ipsc_fd_target(int64_t fd, int *unit, cfg_saddr_t *addr);

// 1 when an open descriptor names this address and port (IPv4-mapped IPv6
// taken as IPv4), else 0.
int ipsc_is_target(const cfg_saddr_t *addr);

// The client endpoint (null before the first open), the next incarnation number
// (counts every request sent), and the close done by the peer messaging's end.
cm_rep_t *ipsc_client_rep();
uint32_t ipsc_next_incno();
void ipsc_client_close();

// The IP command-device operations of the block layer (open, close, seek,
// block I/O, inquiry).
struct ipcmd_ops_t;
const ipcmd_ops_t *ipcmd_block_ops();

// Hands the block layer these operations and installs the secure channel
// (dtls_client.h); manager/ipinstall.cpp. Called once at start by programs
// that use IP command devices.
void ipcmd_install();


