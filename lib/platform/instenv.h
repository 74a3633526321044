// The instance environment: which manager instance a program is or talks to
// (KLIVMINST, overridden for the manager by its configured KLIVM_INSTID) and
// the channel domain (KLIVMDOM). Process-wide, cached on first use.
#pragma once

constexpr int INST_MAX = 2047;   // instance numbers are 0..INST_MAX

// The instance number a text names: decimal digits only, 0..INST_MAX; -1 for
// anything else (a sign, blanks, a number beyond the range, an empty text).
int inst_parse(const char *text);

// KLIVMINST is set to a text that is no instance number: every program refuses
// to run rather than talk to some other instance. Such a value leaves the
// instance set to -1, which names no manager.
int inst_env_bad();

int get_inst_no();          // instance number, -1 when unset
int is_inst_set();          // 1 when an instance number is set, else 0
void set_inst_no(int n);    // -1 = none
int get_inst_domain();      // domain number, 0 when unset

// The configured instance number (KLIVM_INSTID of the configuration file)
// when one was read, else get_inst_no() taken as a signed 16-bit value.
int get_cfg_inst_no();
// Set by the configuration reader for every valid KLIVM_INSTID line; -1 = none.
void set_cfg_inst_no(int n);
