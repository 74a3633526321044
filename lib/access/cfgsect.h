// Shared pieces of the section parsers of the configuration file (cfgsect.cpp;
// used by cfgfile.cpp and cfggroup.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

struct cfg_saddr_t;

namespace cfgsect {

constexpr int kGroupMax = 31;
constexpr int kNameMax = 31;
constexpr int kAddrMax = 64;
constexpr int kServMax = 63;
constexpr int kCmdNameMax = 127;
constexpr int kDevFileMax = 63;
constexpr int kLongWordMax = 4096;

// Section codes.
enum {
    SEC_MON = 1, SEC_DEV = 2, SEC_INST = 3, SEC_CMD = 4, SEC_LDEV = 5, SEC_INSTP = 6,
    SEC_CTQM = 7, SEC_ALLOW = 8, SEC_LDEVG = 9, SEC_INSTID = 10, SEC_VCMD = 11,
    SEC_ENC_MODE = 12, SEC_ENC_CIPHER = 13, SEC_ENC_SRVAUTH = 14, SEC_POLLING = 15,
};

// The section words and their codes.
struct Section {
    const char *word;
    int code;
};
extern const Section kSections[15];

// The 1-based number of the line being parsed; the reader counts each line
// and starts again from 0 for each pass.
int line_no();
void next_line();
void reset_line();

// A value kept within int range; the leading decimal number of a text (as
// atoi reads it) kept within int range.
long clamp_int(long v);
int dec_int(const char *s);

bool is_white(char c);
const char *skip_white(const char *p);
// Next field of at most max characters into buf (room for max + 1); a longer
// run is cut and its rest starts the next field. false when the line has no
// more field.
bool next_word(const char *&p, char *buf, size_t max);
bool at_end(const char *p);   // nothing but white space remains
bool ends_cleanly(const char *p);  // white space or end of line

// Logs a refusal (message with a newline) and echoes the line; sets the status.
void refuse(int *status, int code, const char *line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
// The same with the message printed without the line prefix.
void refuse_raw(int *status, int code, const char *line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

// Address and service of a MON, INST, INSTP or ALLOW_INST line.
enum { ADDR_OK = 0, ADDR_BAD_DOTTED = 1, ADDR_BAD = 2 };
int resolve_addr(const char *addr, const char *serv, bool allow_none, cfg_saddr_t *out);
bool addr_is_zero(const cfg_saddr_t *a);
// The address printed back as text (dotted form or IPv6 text), static buffer.
const char *addr_text(const cfg_saddr_t *a);
// The service name of a port (network order), else its decimal number; static.
const char *port_text(uint16_t port_net);
void reset_service_names();   // at the start of a read: the services database is read again

int fctbl();

// Group and peer sections.
void devnames_reset();   // before the second pass
void parse_dev(const char *line, int *status);
void parse_ldev(const char *line, int *status);
void parse_ldevg(const char *line, int *status);
void parse_inst(const char *line, int *status, bool with_path);
void parse_allow(const char *line, int *status);
void parse_ctqm(const char *line, int *status);

}  // namespace cfgsect
