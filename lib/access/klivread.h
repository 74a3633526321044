// Command-device open and identification: klivread opens a command device,
// reads the array's identification block and fills the unit and the entry;
// klivtestread and klivreaddata only re-read the block and keep a copy.
// Main-loop thread only.
#pragma once
#include <cstdint>

struct cmddev_ent_t;

constexpr int IDENT_BLOCK = 512;
extern const char IDENT_SIG_01[];   // enterprise family
extern const char IDENT_SIG_WB[];   // WB midrange family

int klivread(cmddev_ent_t *e);
int klivtestread(cmddev_ent_t *e);
const uint8_t *klivreaddata(int id);

// World-wide name of a unit from its serial number s, generation g and array
// type (bytes 0..3 are always 50 06 0E 80).

// The vendor field (8 characters) of a command device's inquiry, or null when
// the inquiry failed. Default: none, so every inquiry counts as failed; the
// configuration reader installs one that goes through cmddev_inquiry.
typedef const char *(*klivread_vendor_fn)(const char *devname, char vendor[9]);
void klivread_set_vendor_fn(klivread_vendor_fn fn);

// Seam to the command-device name conversion (the physical drive that
// presents a configured command device now). Default: none, so the
// configured name is opened as written. While the configuration reader walks
// the command devices (cfg_startup_discovery) it converts names itself and
// the opens keep the entry's device file name.
typedef const char *(*klivread_fntophdr_fn)(const char *cfgname);
void klivread_set_fntophdr(klivread_fntophdr_fn fn);
