// The array simulator's command executor: SCSI commands of host devices
// against the model, with the faults a test asked for.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "clock.h"
#include "devblock.h"
#include "model.h"
#include "simlog.h"
#include "ssbcodes.h"
#include "wire.h"

namespace sim {

// Block addresses the command devices answer at.
constexpr uint32_t kIdentLba = 61441;          // identification block of instance n at kIdentLba + n
constexpr int kMaxInstance = 1023;
constexpr uint32_t kDefaultCmdLba = 0x8000;    // default command block addresses 0x8000 .. 0x8000 + 1024
constexpr uint16_t kFloatingBase = 0x9000;     // first address handed out by an array

// Identity signature texts (44 characters).
extern const char kSig01[];
extern const char kSigWB[];

// The 512-byte identification block that 'a' presents through the command
// device at path 'p' to instance n, with the assigned command block address.
std::vector<uint8_t> identification_block(const Array &a, const Path &p, int instance, uint16_t cmd_lba);

// Inquiry data of the host device at path 'p': the standard data, the
// supported-pages page (0) and the device identification page (0x83)
// (feature_inq.cpp, with the words of "ldev" lines below).
extern const char *const kInqForms[];                // the forms of the "inquiry" scenario line
std::string inquiry_form(const Array &a);            // the form in force ("5" unless set or 7/8/9xxxxxxx)
std::vector<uint8_t> standard_inquiry(const Array &a, const Path &p);
std::vector<uint8_t> vpd_page(const Array &a, const Path &p, int page);   // empty: page not supported
// The 36-byte identity text of pair and GETLDEV replies from a page 0x83.
std::vector<uint8_t> page83_ident36(const std::vector<uint8_t> &page);
// The serial at standard bytes 36..43 in the form's encoding, and the RAID
// bytes 96..102 of an LDEV, into standard data d.
void put_inq_serial(uint8_t *at, const std::string &form, uint32_t serial);
void put_inq_raid(const Array &a, const Ldev &l, uint8_t *d);

// The inquiry words of "ldev" lines and what they add (feature_inq.cpp):
// 1 a word taken, 0 no inquiry word, -1 a bad value (why set).
int inq_ldev_word(InqExtra &x, const std::string &key, const std::string &value, std::string &why);
void write_inq_words(const InqExtra &x, std::ostream &o);
// The pair states, the consistency group and the extended bytes of the
// standard data d of LDEV l.
void inquiry_extend(const Array &a, const Ldev &l, std::vector<uint8_t> &d);
// The vendor page 0xE2 of the device at path p: its real volume.
std::vector<uint8_t> vpd_page_e2(Model &m, const Array &a, const Path &p);
// Whether a host device, or a partition or volume over it, is mounted or held
// by another process (feature_host.cpp): its exclusive open is refused.
bool host_disk_in_use(const Model &m, const std::string &device);

struct IoOutcome {
    IoReply reply;
    int delay_ms = 0;
    bool no_answer = false;
};

struct Ctx;

class Sim {
  public:
    Model model;
    std::vector<Fault> faults;
    int next_fault_id = 1;
    Log log;
    Clock clock;
    // What came in since the start or the last "counters clear".
    struct Counters {
        uint64_t io = 0;       // SCSI commands of host devices
        uint64_t blocks = 0;   // device blocks written to command block addresses (one per exchange)
        uint64_t opens = 0;
        uint64_t ip = 0;       // datagrams of the IP door
    } counters;
    // Keeps the state after a change (the server saves it to the state
    // file): false with the reason when it cannot.
    std::function<bool(std::string &why)> on_change;
    std::string unkept;   // why the last change could not be kept ("" none since it was cleared)

    // Fills the feature tables when it is the first (features.cpp: the tables
    // hold the server's controls, which use a Sim, so that whatever names
    // every feature sits above the rest of Sim).
    Sim();

    // host: the simulated initiator the command comes from ("" the default one).
    IoOutcome io(const IoRequest &r, const std::string &host = "");
    // exclusive: refused with EBUSY while the device is in use on the host.
    int open(const std::string &device, bool exclusive = false);   // 0 or an errno value
    std::vector<DevEntry> devices() const;
    int add_fault(Fault f);
    // A change was made: true when its state is kept (or nothing keeps
    // state); false, with the reason in 'unkept', when it could not be. The
    // caller then puts the model back as it was before the change and
    // refuses it, so that nothing of it is left half (Sim::io, control()).
    bool changed() {
        std::string why;
        if (!on_change || on_change(why)) return true;
        unkept = why;
        return false;
    }
    bool saving() const { return bool(on_change); }

  private:
    // cdb_op: the SCSI operation code (CDB byte 0), -1 for an open; held: the
    // command is a READ(10) of a held device block (all an echo fault hits).
    Fault *match_fault(uint32_t serial, const std::string &dev, int opcode, Dir dir, bool open, int cdb_op = -1,
                       const std::vector<uint8_t> *held = nullptr);
    void execute(Ctx &c, const IoRequest &r, IoReply &out, bool &is_cmdblk_read);
    void cmddev_read(Ctx &c, uint32_t lba, uint32_t nblk, IoReply &out, bool &is_cmdblk_read);
    void cmddev_write(Ctx &c, uint32_t lba, const std::vector<uint8_t> &data, IoReply &out);
    uint16_t assign_lba(Ctx &c, int instance);
    // The log lines being built (their buffers kept): of the SCSI command,
    // and of the command block it writes.
    std::string line_, blk_line_;
};

}  // namespace sim
