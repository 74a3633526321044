// The SCSI executor: one command on a host device, real or simulated.
//
// Whether the array simulator is used is decided here and nowhere else: when
// KLIVM_SIM names the simulator's device socket, every device is one of its
// simulated host devices and commands travel over that socket (simdev.h);
// otherwise a device is a node (/dev/sgN, /dev/sdX) driven with SG_IO.
// Callers above cannot tell the two apart.
#pragma once
#include <cstdint>

#include "platform/byteorder.h"

enum : int { SCSI_DIR_NONE = 0, SCSI_DIR_IN = 1, SCSI_DIR_OUT = 2 };
enum : int { SCSI_SENSE_MAX = 255 };
enum : uint8_t { SCSI_OP_INQUIRY = 0x12, SCSI_OP_READ_CAPACITY10 = 0x25, SCSI_OP_READ10 = 0x28, SCSI_OP_WRITE10 = 0x2A };

// READ(10) or WRITE(10): LBA at 2..5 and the block count at 7..8, big-endian.
inline void scsi_cdb_rw10(uint8_t *cdb, bool write, uint32_t lba, uint16_t blocks) {
    for (int i = 0; i < 10; i++) cdb[i] = 0;
    cdb[0] = write ? SCSI_OP_WRITE10 : SCSI_OP_READ10;
    bo::put_be32(cdb + 2, lba);
    bo::put_be16(cdb + 7, blocks);
}
inline void scsi_cdb_set_blocks10(uint8_t *cdb, uint16_t blocks) { bo::put_be16(cdb + 7, blocks); }
inline uint16_t scsi_cdb_blocks10(const uint8_t *cdb) { return bo::get_be16(cdb + 7); }
inline uint32_t scsi_cdb_lba10(const uint8_t *cdb) { return bo::get_be32(cdb + 2); }
inline void scsi_cdb_set_lba10(uint8_t *cdb, uint32_t lba) { bo::put_be32(cdb + 2, lba); }
// READ/WRITE(10) bytes 6 (group) and 9 (control): the IP command path carries
// the resource group and the retry mark there; a device gets them as 0.
inline uint8_t scsi_cdb_group10(const uint8_t *cdb) { return cdb[6]; }
inline void scsi_cdb_set_marks10(uint8_t *cdb, uint8_t group, uint8_t control) {
    cdb[6] = group;
    cdb[9] = control;
}
inline uint8_t scsi_cdb_opcode(const uint8_t *cdb) { return cdb[0]; }
inline void scsi_cdb_set_opcode(uint8_t *cdb, uint8_t op) { cdb[0] = op; }
// Byte 1: the unit an IP command device passes the command to (0 on a device).
inline uint8_t scsi_cdb_unit(const uint8_t *cdb) { return cdb[1]; }
inline void scsi_cdb_set_unit(uint8_t *cdb, uint8_t unit) { cdb[1] = unit; }
// INQUIRY (6 bytes) of standard data with a one-byte allocation length.
inline void scsi_cdb_inquiry(uint8_t *cdb, uint8_t alloc) {
    for (int i = 0; i < 6; i++) cdb[i] = 0;
    cdb[0] = SCSI_OP_INQUIRY;
    cdb[4] = alloc;
}
// READ CAPACITY(10) data: the last LBA at 0..3 and the block length at 4..7.
enum : uint32_t { SCSI_CAPACITY10_LEN = 8 };
inline uint32_t scsi_capacity10_last(const uint8_t *d) { return bo::get_be32(d); }
inline uint32_t scsi_capacity10_block(const uint8_t *d) { return bo::get_be32(d + 4); }

// 1 when the simulator stands in for the host's devices.
int scsi_sim_used();

// An open device; the name is what was opened (a node path or a simulated
// device name).
struct scsi_dev_t {
    bool sim = false;
    int fd = -1;              // the node of a real device
    const char *name = nullptr;
    // A simulated device's simulator (its device socket, as the environment
    // named it when the device was opened); null: the one it names now.
    const char *sim_path = nullptr;
};

// Opens a device: a simulated one is asked for at the simulator, a real node
// is opened for reading and writing (read-only when readonly_ok and the node
// refuses writing). 0, or -1 with errno. The name must outlive the device.
int scsi_dev_open(const char *name, bool readonly_ok, scsi_dev_t *dev);
// Opens a device for reading and writing alone: refused with EBUSY while it,
// or a partition or volume on it, is mounted or held by another process
// (O_EXCL on a node; the simulator answers from its host tree).
int scsi_dev_open_excl(const char *name, scsi_dev_t *dev);
void scsi_dev_close(scsi_dev_t *dev);

// One command, filled by the caller and completed by scsi_exec.
struct scsi_cmd_t {
    int dir = SCSI_DIR_NONE;
    const uint8_t *cdb = nullptr;
    int cdb_len = 0;              // 1..16
    void *data = nullptr;         // data-out bytes, or room for the data-in bytes
    uint32_t data_len = 0;
    uint32_t timeout_ms = 0;
    uint8_t *sense = nullptr;     // room for up to sense_max sense bytes
    int sense_max = 0;            // 0..255
    // results
    int status = 0;               // SCSI status byte (2 when the driver saw sense with a GOOD status)
    uint32_t moved = 0;           // data bytes moved (requested minus the residual)
};

// Runs one command. 0 when the device answered (status, sense, moved), -1
// with errno when it did not: ENXIO the device is not connected or cannot be
// selected, EIO a failed transfer or driver failure, EINVAL a malformed
// command, else the error of the system call or of the simulator's socket
// (ETIMEDOUT, ECONNREFUSED ...).
int scsi_exec(const scsi_dev_t *dev, scsi_cmd_t *cmd);

// scsi_exec of a command given by its parts: the status and the data bytes
// moved come back (0 when the device did not answer).
int scsi_exec_parts(const scsi_dev_t *dev, int dir, const uint8_t *cdb, int cdb_len, void *data, uint32_t data_len,
                    uint32_t timeout_ms, uint8_t *sense, int sense_max, int *status, uint32_t *moved);
