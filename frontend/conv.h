// Command and option conversion: the front end's command words become the
// back end's argument words through the dictionary tables.
#pragma once
#include <cstdint>

struct clid_ctx_t;
struct convrule_row_t;

constexpr int CONV_NOCMD = 0x10000001;       // no command row for the action and object
constexpr int CONV_UNWOPT = 0x10000002;      // an option word matches no option row
constexpr int CONV_NORULE = 0x10000003;      // no value rule applies to the option
constexpr int CONV_VALCOUNT = 0x10000004;    // wrong number of values
constexpr int CONV_NOVALUE = 0x10000005;     // a value where none is taken, or no number suffix
constexpr int CONV_RANGE = 0x10000006;       // a range bound out of range
constexpr int CONV_NORANGE = 0x10000007;     // a range where the command forbids ranges

// The word kinds of the front-end words (word_kind_t) are in dict.h.

int CliConv_PrmAssume(clid_ctx_t *ctx);
int CliConv_ResolveMnemo(clid_ctx_t *ctx);
int CliConv_ResolveMnemo_type3(clid_ctx_t *ctx);
int CliConv_ResolveMnemo_type3chk(clid_ctx_t *ctx);
int CliConv_Req_Prohibit_Prmchk(clid_ctx_t *ctx);
int CliConv_ResolveMnemo_inparamchk(int first, clid_ctx_t *ctx);
int CliConv_ResolveMnemo_inparam_ana(int &pos, const char *key, const char *name, clid_ctx_t *ctx);
int CliConv_CheckServerName(clid_ctx_t *ctx);

int CliConv_ResoMne_InvalueAna(int first, int n, const convrule_row_t *rule, clid_ctx_t *ctx);
int CliConv_ResolveMnemo_invalueget(int idx, const convrule_row_t *rule, clid_ctx_t *ctx);
int CliConv_ResoMne_Invaluechg(int idx, const convrule_row_t *rule, clid_ctx_t *ctx);
int CliConv_ResoMne_ContinuousAna(int idx, const convrule_row_t *rule, clid_ctx_t *ctx);
int CliConv_ResolveMnemo_valuerange(int idx, char *range, int base, clid_ctx_t *ctx);

// Appends the blank-separated words of text to the back-end words.
int cli_trn_append(clid_ctx_t *ctx, const char *text);
