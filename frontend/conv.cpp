/*
 * Turns the action, object, options and values in ctx->in into the back end's word list in
 * ctx->trn, driven by the tables in ctx->conv. CliConv_PrmAssume must run first, because the later
 * steps read the word kinds it sets. CliConv_ResolveMnemo then translates the command, checks
 * required and prohibited options, and walks the options, each of which takes the values behind
 * it. Matched rows are copied into the cur_ fields of ctx->conv, where later steps find them.
 * Words are appended as they are resolved, so a failure leaves the earlier ones in ctx->trn.
 */
#include "conv.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clid.h"
#include "strutil.h"
#include "trace.h"

namespace {

// An unset word reads as an empty string, so callers can compare and scan it without a null test.
const char *word(clid_ctx_t *ctx, int i) { return ctx->in.words[i] ? ctx->in.words[i] : ""; }

// A word as messages show it: a login secret (the word after "-login" and its
// user name, any word after "-logins") never appears, on screen or in the ring log.
const char *shown(clid_ctx_t *ctx, int i) {
    // Everything behind "-logins" is masked, however many words follow, since any of them may hold
    // a secret.
    for (int j = 0; j < i; ++j)
        if (strcmp(word(ctx, j), "-logins") == 0) return "********";
    // For "-login u p" only the third word is masked: the word two places before it is "-login".
    // The user name stays readable.
    if (i >= 2 && strcmp(word(ctx, i - 2), "-login") == 0) return "********";
    return word(ctx, i);
}

}  // namespace

// Splits the text at blanks, so one table cell may add several back-end words, and an empty cell
// adds none and still succeeds. A value that may hold blanks has to go through append_one instead.
int cli_trn_append(clid_ctx_t *ctx, const char *text) {
    // strtok_r writes terminators into its input, so it works on a copy and the table row stays
    // whole.
    std::string copy(text);
    char *save = nullptr;
    for (char *w = strtok_r(copy.data(), " ", &save); w; w = strtok_r(nullptr, " ", &save)) {
        cli_argarea_t &a = ctx->trn;
        if (a.count >= 1024) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_MAXARG] Maximum argument\n");
            return -1;
        }
        // The count rises only once the slot has its storage, so a failed allocation does not
        // leave a counted slot without a word.
        if (CliDrvArg_ArgAreaAlloc(w, &a.words[a.count]) != 0) return -1;
        strcpy(a.words[a.count++], w);
    }
    return 0;
}

// Gives each input word its kind by form alone; whether an option or value exists is decided
// later. It needs loaded tables (a first command row with a name) and at least two words. The
// first two are action and object whatever they look like.
int CliConv_PrmAssume(clid_ctx_t *ctx) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (!ctx || ctx->conv.cmdalias[0].act_name[0] == '\0') return -1;
    int n = ctx->in.count;
    if (n < 2) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_REQCMD] Required action/object list\n");
        return -1;
    }
    if (clix_chk_inchar(word(ctx, 0)) != 0 || clix_chk_inchar(word(ctx, 1)) != 0) return -1;
    ctx->conv.word_kind[0] = WK_ACTION;
    ctx->conv.word_kind[1] = WK_OBJECT;
    for (int i = 2; i < n; ++i) {
        const char *w = word(ctx, i);
        if (clix_chk_inchar(w) != 0) return -1;
        if (w[0] == '-') {
            // The character after the dash decides: "-a" is an option, while "-5" is a value and
            // so can follow an option as a negative number. A lone "-" or a dash before another
            // sign is refused.
            if (isalpha(static_cast<unsigned char>(w[1]))) ctx->conv.word_kind[i] = WK_OPTION;
            else if (isdigit(static_cast<unsigned char>(w[1]))) ctx->conv.word_kind[i] = WK_VALUE;
            else {
                CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
                return -1;
            }
        } else {
            ctx->conv.word_kind[i] = WK_VALUE;
        }
    }
    return 0;
}

int CliConv_ResolveMnemo(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    return CliConv_ResolveMnemo_type3(ctx);
}

// Finds the first enabled row whose action and object both match exactly, and appends its back-end
// words. An empty action name ends the table. CONV_NOCMD is returned apart from -1 so that the
// caller can tell an unknown command from a failed append.
int CliConv_ResolveMnemo_type3chk(clid_ctx_t *ctx) {
    cliconv_tables_t &t = ctx->conv;
    const char *act = word(ctx, 0), *obj = ctx->in.count > 1 ? word(ctx, 1) : "";
    for (int r = 0; r < CMDALIAS_ROWS && t.cmdalias[r].act_name[0]; ++r) {
        const cmdalias_row_t &row = t.cmdalias[r];
        if (row.disabled || strcmp(row.act_name, act) != 0 || strcmp(row.obj_name, obj) != 0) continue;
        if (cli_trn_append(ctx, row.backend_act) != 0 || cli_trn_append(ctx, row.backend_obj) != 0) return -1;
        // Kept for the later steps: the required-option check looks up its row by these names, and
        // range values consult range_opt.
        t.cur_cmdalias = row;
        return 0;
    }
    if (act[0]) {
        CLI_TRACE(TL_ERR, "arrcmd: Argument is unknown command '%s %s'\n", act, obj);
        CLI_TRACE(TL_ERR, "arrcmd: [EW_UNWCMD] Unknown command\n");
        cli_set_exit(230);
    }
    return CONV_NOCMD;
}

// Checks the options given against the first row for the resolved command. With no resolved
// command or no such row there is nothing to demand, and the result is 0.
int CliConv_Req_Prohibit_Prmchk(clid_ctx_t *ctx) {
    cliconv_tables_t &t = ctx->conv;
    if (t.cur_cmdalias.act_name[0] == '\0') return 0;
    const requireparamname_row_t *row = nullptr;
    for (int r = 0; r < REQUIRE_ROWS && t.require[r].act_name[0]; ++r)
        if (strcmp(t.require[r].act_name, t.cur_cmdalias.act_name) == 0 &&
            strcmp(t.require[r].obj_name, t.cur_cmdalias.obj_name) == 0) {
            row = &t.require[r];
            break;
        }
    if (!row) return 0;
    for (int e = 0; e < row->entry_count && e < REQ_ENTRIES; ++e) {
        const requireparamname_entry_t &ent = row->entries[e];
        int given = -1;
        // Only words classed as options count, so the action, the object or a value cannot satisfy
        // or break an entry.
        for (int i = 0; i < ctx->in.count; ++i)
            if (t.word_kind[i] == WK_OPTION && ent.name == word(ctx, i)) {
                given = i;
                break;
            }
        if (!ent.prohibited && given < 0) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_REQOPT] Required option list\n");
            return -1;
        }
        if (ent.prohibited && given >= 0) {
            CLI_TRACE(TL_ERR, "arrcmd: An option or arguments of an option are incorrect '%s'\n", shown(ctx, given));
            CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
            return -1;
        }
    }
    return 0;
}

namespace {

// A front-end option name matches a word that begins with it and goes on
// with nothing or a digit.
bool name_matches(const char *name, const char *w) {
    // With the name "-I", the words "-I" and "-I42" match but "-IH" does not. An empty name is
    // refused, as it would otherwise match any word that is empty or starts with a digit.
    size_t n = strlen(name);
    return n > 0 && strncmp(w, name, n) == 0 && (w[n] == '\0' || isdigit(static_cast<unsigned char>(w[n])));
}

// Prints the word as given, so callers pass the result of shown() to keep login secrets out of the
// message; the same holds for bad_option.
void bad_optarg(const char *w) {
    CLI_TRACE(TL_ERR, "arrcmd: Arguments of an option is incorrect '%s'\n", w);
    CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPA] Invalid option argument\n");
}

void bad_option(const char *w) {
    CLI_TRACE(TL_ERR, "arrcmd: An option or arguments of an option are incorrect '%s'\n", w);
    CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
}

}  // namespace

// Walks the words from first, which is 1 or 2, expecting an option at each stop. The result stays
// -1 until at least one option has been converted. An option no row knows ends the walk with exit
// code 252.
int CliConv_ResolveMnemo_inparamchk(int first, clid_ctx_t *ctx) {
    if (first != 1 && first != 2) return -1;
    cliconv_tables_t &t = ctx->conv;
    int result = -1;
    for (int p = first; p < ctx->in.count; ++p) {
        const char *w = word(ctx, p);
        bool matched = false, converted = false;
        for (int r = 0; r < PARAMALIAS_ROWS && t.paramalias[r].opt_key[0] && !converted; ++r) {
            paramalias_row_t &row = t.paramalias[r];
            if (row.disabled) continue;
            for (const std::string &alias : row.aliases) {
                if (!name_matches(alias.c_str(), w)) continue;
                matched = true;
                if (strcmp(w, row.opt_key) == 0) continue;   // accepted, produces nothing
                // The back-end name goes in before the values are analysed, because values are
                // appended behind it and an instance number is joined to it.
                if (cli_trn_append(ctx, row.backend_name) != 0) return -1;
                t.cur_paramalias = row;
                std::string name = alias;   // the row may change under the rewrite
                // p is passed by reference: the call moves it to the last value it consumed, and
                // the loop's own step then reaches the next option.
                int rc = CliConv_ResolveMnemo_inparam_ana(p, row.opt_key, name.c_str(), ctx);
                if (rc == 0) rc = CliConv_ChangePositionValue(ctx, &row);
                if (rc == 0) rc = CliConv_CheckServerName(ctx);
                if (rc != 0) return rc;
                result = 0;
                converted = true;
                break;
            }
            if (matched && !converted) break;   // the walk ends with the row
        }
        if (!matched) {
            cli_set_exit(252);
            CLI_TRACE(TL_ERR, "arrcmd: Arguments of an option is incorrect '%s'\n", shown(ctx, p));
            CLI_TRACE(TL_ERR, "arrcmd: [EW_UNWOPT] Unknown option\n");
            return CONV_UNWOPT;
        }
    }
    return result;
}

// Applies the first convrule row that fits the option key. The values are the unbroken run of
// WK_VALUE words behind the option. For an option at 2 with values at 3 and 4, n is 2 and pos ends
// at 4. On an error pos is left unchanged.
int CliConv_ResolveMnemo_inparam_ana(int &pos, const char *key, const char *name, clid_ctx_t *ctx) {
    cliconv_tables_t &t = ctx->conv;
    const char *w = word(ctx, pos);
    const char *ws = shown(ctx, pos);
    int n = 0;
    while (pos + 1 + n < ctx->in.count && t.word_kind[pos + 1 + n] == WK_VALUE) ++n;
    static const char *const INST1[] = {"-I", "-IH", "-IM", "-IRQ", "-ILQ"};
    static const char *const INST2[] = {"-I", "-IH", "-IM", "-IWX", "-INX"};
    const char *const *inst = ctx->dic_kind == 1 ? INST1 : INST2;
    for (int r = 0; r < CONVRULE_ROWS && t.convrule[r].opt_key[0]; ++r) {
        const convrule_row_t &rule = t.convrule[r];
        if (rule.disabled || strcmp(rule.opt_key, key) != 0) continue;
        t.cur_convrule = rule;
        // In this form the number is part of the option word itself, as in "-I42", so separate
        // values are refused and pos does not move.
        if (rule.marks & RULE_SUFFIX) {
            if (n > 0) {
                bad_optarg(ws);
                return CONV_NOVALUE;
            }
            bool instance = false;
            for (int i = 0; i < 5; ++i) instance |= strcmp(name, inst[i]) == 0;
            // Several rows may share a key; a suffix row serves just the listed names, and other
            // names go on to the next row.
            if (!instance) continue;   // this row does not apply
            const char *digits = w + strlen(name);
            if (!*digits) {
                bad_optarg(ws);
                return CONV_NOVALUE;
            }
            for (const char *d = digits; *d; ++d)
                if (!isdigit(static_cast<unsigned char>(*d))) {
                    bad_optarg(ws);
                    return -1;
                }
            cli_argarea_t &a = ctx->trn;
            std::string joined = std::string(a.words[a.count - 1]) + digits;
            // The digits extend the last back-end word in place, so a last word W becomes W42. The
            // result goes to a separate pointer first, because a failed realloc leaves the old
            // block valid and still owned by the list.
            char *grown = static_cast<char *>(realloc(a.words[a.count - 1], joined.size() + 1));
            if (!grown) {
                CLI_TRACE(TL_ERR, "arrcmd: [EW_ENOMEM] Not enough core.\n");
                return -1;
            }
            strcpy(grown, joined.c_str());
            a.words[a.count - 1] = grown;
            return 0;
        }
        // '0' allows no value, '1' exactly one, '+' one or more, and '*' or '-' any number
        // including none.
        switch (rule.count_code) {
        case '0':
            if (n != 0) {
                bad_optarg(ws);
                return CONV_NOVALUE;
            }
            return 0;
        case '1':
        case '+':
            if (n == 0 || (rule.count_code == '1' && n > 1)) {
                bad_option(ws);
                return CONV_VALCOUNT;
            }
            [[fallthrough]];
        case '*':
        case '-': {
            if (n > 0) {
                int rc = CliConv_ResoMne_InvalueAna(pos + 1, n, &t.cur_convrule, ctx);
                if (rc != 0) return rc;
            }
            // Skips the consumed values; without this the option walk would take the first value
            // for an option.
            pos += n;
            return 0;
        }
        default:
            CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            return CONV_NORULE;
        }
    }
    CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
    return CONV_NORULE;
}

// Checks the word behind the first "-server_name": 1 to 229 characters, each a letter, a digit, a
// blank or one of - _ : . @ and backslash. Without that option, or with nothing behind it, the
// result is 0.
int CliConv_CheckServerName(clid_ctx_t *ctx) {
    for (int i = 0; i < ctx->in.count; ++i) {
        if (strcmp(word(ctx, i), "-server_name") != 0) continue;
        if (i + 1 >= ctx->in.count) return 0;
        const char *v = word(ctx, i + 1);
        size_t len = strlen(v);
        bool ok = len >= 1 && len <= 229;
        for (const char *c = v; ok && *c; ++c)
            ok = isalnum(static_cast<unsigned char>(*c)) || strchr("-_:.@ \\", *c);
        if (!ok) {
            cli_set_exit(253);
            CLI_TRACE(TL_ERR, "arrcmd: [EW_INVARG] Invalid argument\n");
            return -1;
        }
        return 0;
    }
    return 0;
}

int CliConv_ResolveMnemo_type3(clid_ctx_t *ctx) {
    int rc = CliConv_ResolveMnemo_type3chk(ctx);
    // An unknown command is let through when the login option stands at index 1, so the remaining
    // words are still converted.
    if (rc == CONV_NOCMD && ctx->in.login_index == 1) rc = 0;
    if (rc == 0) rc = CliConv_Req_Prohibit_Prmchk(ctx);
    // The option walk returns -1 when it converts nothing, so it is entered only if a word follows
    // action and object.
    if (rc == 0 && ctx->in.count > 2) rc = CliConv_ResolveMnemo_inparamchk(2, ctx);
    return rc;
}

// ---- values ----

int CliConv_ResolveMnemo_invalueget(int idx, const convrule_row_t *rule, clid_ctx_t *ctx) {
    // The result has three meanings: 0 when an alias matched and its words were appended, 1 when
    // no alias fits and the caller must handle the word itself, and -1 on failure.
    if (!rule || !ctx || idx < 1) return -1;
    cliconv_tables_t &t = ctx->conv;
    const char *w = word(ctx, idx);
    for (int r = 0; r < VALUEALIAS_ROWS && t.valuealias[r].value_type[0]; ++r) {
        const valuealias_row_t &row = t.valuealias[r];
        if (row.disabled || strcmp(row.value_type, rule->value_type) != 0) continue;
        for (const std::string &a : row.aliases)
            if (a == w) {
                if (cli_trn_append(ctx, row.backend_words) != 0) return -1;
                t.cur_valuealias = row;
                return 0;
            }
    }
    return 1;
}

namespace {

// Appends one word as it is (a value may hold blanks: it stays one word).
int append_one(clid_ctx_t *ctx, const char *w) {
    cli_argarea_t &a = ctx->trn;
    if (a.count >= 1024) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_MAXARG] Maximum argument\n");
        return -1;
    }
    if (CliDrvArg_ArgAreaAlloc(w, &a.words[a.count]) != 0) return -1;
    strcpy(a.words[a.count++], w);
    return 0;
}

void invopa() { CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPA] Invalid option argument\n"); }

}  // namespace

// Passes a value on unchanged unless it has a colon, no dash, and a rule marked RULE_HEXCOL. Then
// "01:2A" loses its colon, is lowered to "012a", drops one leading zero and goes out as "0x12a".
int CliConv_ResoMne_Invaluechg(int idx, const convrule_row_t *rule, clid_ctx_t *ctx) {
    const char *w = word(ctx, idx);
    if (!strchr(w, ':') || strchr(w, '-') || !(rule->marks & RULE_HEXCOL)) return append_one(ctx, w);
    std::string hex;
    for (const char *c = w; *c; ++c)
        if (*c != ':') hex += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    if (!hex.empty() && hex[0] == '0') hex.erase(0, 1);
    for (char c : hex)
        if (!isxdigit(static_cast<unsigned char>(c))) {
            invopa();
            return -1;
        }
    return append_one(ctx, ("0x" + hex).c_str());
}

// Turns "low-high" into a start, "-pcnt" and a count, with both ends included: "10-14" gives 10,
// -pcnt, 5. In base 16, "100-10f" gives 0x100, -pcnt, 16, the count being decimal in either base.
// Both bounds are needed, and text from a second dash on is ignored.
int CliConv_ResolveMnemo_valuerange(int, char *range, int base, clid_ctx_t *ctx) {
    char *dash = strchr(range, '-');
    std::string lo = dash ? std::string(range, dash) : std::string(range);
    std::string hi;
    if (dash) {
        char *end2 = strchr(dash + 1, '-');
        hi = end2 ? std::string(dash + 1, end2) : std::string(dash + 1);
    }
    if (lo.empty() || lo.size() > 512 || hi.empty() || hi.size() > 512) {
        cli_set_exit(253);
        CLI_TRACE(TL_ERR, "arrcmd: [EW_INVARG] Invalid argument\n");
        return -1;
    }
    // Admitting digits only keeps out the signs, blanks and prefixes that strtoll would accept.
    for (const std::string *b : {&lo, &hi})
        for (char c : *b)
            if (!(base == 16 ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c)))) {
                invopa();
                return -1;
            }
    long long v[2];
    int i = 0;
    for (const std::string *b : {&lo, &hi}) {
        // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
        // refuse a good number.
        errno = 0;
        char *end = nullptr;
        long long x = strtoll(b->c_str(), &end, base);
        if (errno || *end || x > INT32_MAX || x < INT32_MIN) {
            invopa();
            cli_set_err(8248);
            return CONV_RANGE;
        }
        v[i++] = x;
    }
    if (v[1] < v[0]) {
        invopa();
        return -1;
    }
    char start[32], count[32];
    if (base == 16) snprintf(start, sizeof start, "0x%llx", v[0]);
    else snprintf(start, sizeof start, "%lld", v[0]);
    // Both bounds fit 32 bits by now, so the 64-bit difference plus one cannot overflow.
    snprintf(count, sizeof count, "%lld", v[1] - v[0] + 1);
    if (append_one(ctx, start) != 0 || append_one(ctx, "-pcnt") != 0 || append_one(ctx, count) != 0) return -1;
    return 0;
}

// Brings three spellings of a range to the plain "low-high" that CliConv_ResolveMnemo_valuerange
// reads: decimal "10-14", hexadecimal "0x10-0x1f", and the colon form "01:20-01:2f". Lowering the
// case first lets "0X" count as "0x".
int CliConv_ResoMne_ContinuousAna(int idx, const convrule_row_t *rule, clid_ctx_t *ctx) {
    // Options start at index 1 at the earliest, so a value cannot stand before index 2.
    if (idx < 2) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return -1;
    }
    std::string w = word(ctx, idx);
    for (char &c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    bool colon = w.find(':') != std::string::npos;
    if (!colon && w.find("0x") == std::string::npos)
        return CliConv_ResolveMnemo_valuerange(idx, w.data(), 10, ctx);
    if (!colon) {
        size_t dash = w.find('-');
        std::string first = w.substr(0, dash);
        // The two-character prefix needs at least one digit behind it.
        if (first.size() < 3) {
            invopa();
            return -1;
        }
        if (dash == std::string::npos) {
            invopa();
            return -1;
        }
        std::string second = w.substr(dash + 1);
        size_t x = second.find("0x");
        if (x == std::string::npos) {
            invopa();
            return -1;
        }
        // The second bound ends where a further dash starts: what follows is ignored.
        std::string text = first.substr(2) + "-" + second.substr(x + 2);
        return CliConv_ResolveMnemo_valuerange(idx, text.data(), 16, ctx);
    }
    // Without RULE_HEXCOL a colon inside either bound is refused by the digit test there.
    if (!(rule->marks & RULE_HEXCOL)) return CliConv_ResolveMnemo_valuerange(idx, w.data(), 10, ctx);
    int colons = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] != ':' && w[i] != '-') continue;
        if (w[i] == ':') ++colons;
        // Each separator must be followed by a hexadecimal digit, which rules out empty fields and
        // a trailing separator.
        if (i + 1 >= w.size() || !isxdigit(static_cast<unsigned char>(w[i + 1]))) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
            return -1;
        }
    }
    if (colons != 2) {
        invopa();
        return -1;
    }
    {
        // Cuts a copy at ":", "-", ":" in turn to prove the shape a:b-c:d. "1:2:3-4" also has two
        // colons but yields three pieces and is refused.
        std::string copy = w;
        char *save = nullptr;
        const char *seps[] = {":", "-", ":", ":"};
        char *piece = strtok_r(copy.data(), seps[0], &save);
        int got = piece ? 1 : 0;
        for (int k = 1; k < 4 && piece; ++k) {
            piece = strtok_r(nullptr, seps[k], &save);
            if (piece) ++got;
        }
        if (got < 2) {
            invopa();
            return -1;
        }
        if (got < 4) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            return -1;
        }
    }
    // Dropping the colons joins each pair into one number: "01:20-01:2f" becomes "0120-012f",
    // which gives start 0x120 and count 16.
    std::string text;
    for (char c : w)
        if (c != ':') text += c;
    return CliConv_ResolveMnemo_valuerange(idx, text.data(), 16, ctx);
}

// Converts the n values of one option, trying the value aliases before the literal word. A word
// with a dash is a range only if the rule has RULE_RANGE; otherwise it is an ordinary value.
int CliConv_ResoMne_InvalueAna(int first, int n, const convrule_row_t *rule, clid_ctx_t *ctx) {
    bool plain = false, range = false;
    const char *opt = shown(ctx, first - 1);
    for (int k = 0; k < n; ++k) {
        int idx = first + k;
        const char *w = word(ctx, idx);
        int rc;
        if (!strchr(w, '-') || !(rule->marks & RULE_RANGE)) {
            rc = CliConv_ResolveMnemo_invalueget(idx, rule, ctx);
            if (rc == 1) rc = CliConv_ResoMne_Invaluechg(idx, rule, ctx);
            if (rc != 0 && rc != 1) return -1;
            plain = true;
        } else {
            // The command's own row can forbid ranges even where the option's rule allows them.
            if (strcmp(ctx->conv.cur_cmdalias.range_opt, "force_norange") == 0) {
                cli_set_exit(253);
                CLI_TRACE(TL_ERR, "arrcmd: An option is incorrect '%s'\n", opt);
                CLI_TRACE(TL_ERR, "arrcmd: [EW_INVARG] Invalid argument\n");
                return CONV_NORANGE;
            }
            // After a plain value the range is not converted, since the mix is refused below
            // anyway.
            if (!plain) {
                rc = CliConv_ResolveMnemo_invalueget(idx, rule, ctx);
                if (rc == 1) rc = CliConv_ResoMne_ContinuousAna(idx, rule, ctx);
                if (rc != 0 && rc != 1) return -1;
            }
            range = true;
            break;
        }
    }
    // A range must be the option's only value: both "10 12-14" and "12-14 20" are refused, the
    // second because n is 2.
    if ((plain && range) || (range && n != 1)) {
        bad_option(opt);
        return -1;
    }
    return 0;
}
