// akawk's line reader and condition language.
#include "awklang.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/childrun.h"
#include "platform/outend.h"

namespace akawk {

namespace {

constexpr size_t READ_MAX = 25598;  // characters of one line

bool is_boundary(int c, int sep)
{
    return c == ' ' || c == '\t' || c == '\r' || (sep >= 0 && c == sep);
}

void msg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void msg(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("[AKAWK]: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    fflush(stderr);
    va_end(ap);
}

int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int64_t parse_hex(const char *p)
{
    uint64_t v = 0;
    if (!*p) return 0;
    for (; *p; ++p) {
        int d = hexval(*p);
        if (d < 0) return 0;
        v = (v << 4) | static_cast<uint64_t>(d);  // more than 16 digits keep the low 64 bits
    }
    return static_cast<int64_t>(v);
}

int64_t parse_dec(const char *p)
{
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    uint64_t v = 0;
    const uint64_t lim = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > (lim - d) / 10) { v = lim; break; }  // saturate like strtoll
        v = v * 10 + d;
    }
    if (neg) return v == lim ? INT64_MIN : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

// Wrapping arithmetic: overflow gives the two's-complement result instead of undefined behaviour.
int64_t wrap_add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrap_mul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

std::string to_dec(int64_t v)
{
    char b[32];
    snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
    return b;
}

bool is_text_kind(awk_kind k)
{
    return k == awk_kind::literal || k == awk_kind::column || k == awk_kind::rest;
}

// "=ad" .. "=st" in front of the word's last ':' with something after it.
int assign_op(const std::string &w)
{
    size_t c = w.rfind(':');
    if (c == std::string::npos || c + 1 >= w.size() || c < 3) return 0;
    static const char *ops[] = {"=ad", "=sb", "=ml", "=dv", "=st"};
    for (int i = 0; i < 5; ++i)
        if (w.compare(c - 3, 3, ops[i]) == 0) return i + 1;
    return 0;
}

}  // namespace

int64_t parse_num64(const std::string &text, num_rule rule)
{
    const char *p = text.c_str();
    if (rule == num_rule::hex) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        return parse_hex(p);
    }
    if (rule == num_rule::automatic && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return parse_hex(p + 2);
    return parse_dec(p);
}

bool read_columns(FILE *in, const char *tag, awk_ctx_t &ctx)
{
    return read_columns([](void *f) { return fgetc(static_cast<FILE *>(f)); }, in, tag, ctx);
}

bool read_columns(int (*get)(void *), void *src, const char *tag, awk_ctx_t &ctx)
{
    ctx.words.assign(1, tag);
    ctx.starts.assign(1, 0);
    ctx.raw.clear();
    std::string cur;
    bool in_word = false, quoted = false, qstart = false, closed = false;
    int quotes_after_close = 0;
    bool dropping = false;  // characters after a closed quoted word
    auto end_word = [&] {
        if (!in_word) return;
        ctx.words.push_back(cur);
        cur.clear();
        in_word = quoted = qstart = closed = dropping = false;
        quotes_after_close = 0;
    };
    size_t nread = 0;
    for (;;) {
        int c = get(src);
        if (c < 0) return false;  // a last line without a line end is not used
        if (c == '\n') {
            end_word();
            break;
        }
        if (!quoted && is_boundary(c, ctx.sep)) {
            end_word();
            if (ctx.count() >= ctx.max_words) break;  // the rest is the next line
            ctx.raw.push_back(static_cast<char>(c));
        } else {
            size_t pos = ctx.raw.size();
            ctx.raw.push_back(static_cast<char>(c));
            if (!in_word) {
                in_word = true;
                ctx.starts.push_back(pos);
                if (c == '"') quoted = qstart = true;
                else cur.push_back(static_cast<char>(c));
            } else if (quoted) {
                if (c == '"') {
                    quoted = false;
                    if (qstart) closed = true;
                    else cur.push_back('"');
                } else {
                    cur.push_back(static_cast<char>(c));
                }
            } else if (closed) {
                // A quoted word followed by quotes ends in quotes: the first puts
                // the closing quote back, the second pairs with it, each further
                // one adds one more. Anything else up to the boundary is dropped.
                if (c == '"' && !dropping) {
                    ++quotes_after_close;
                    if (quotes_after_close != 2) cur.push_back('"');
                } else {
                    dropping = true;
                }
            } else {
                if (c == '"') quoted = true;
                cur.push_back(static_cast<char>(c));
            }
        }
        if (++nread >= READ_MAX) {
            end_word();
            break;
        }
    }
    return true;
}

std::string tod_text(int64_t secs)
{
    time_t t = secs == 0 ? time(nullptr) : static_cast<time_t>(secs);
    struct tm tmv;
    char buf[64];
    if (!localtime_r(&t, &tmv) || !asctime_r(&tmv, buf)) return "Time is UNKNOWN";
    size_t n = strlen(buf);
    if (n && buf[n - 1] == '\n') buf[n - 1] = '\0';
    return buf;
}

int awk_getval(const std::string &word, size_t pos, awk_ctx_t &ctx, awk_val_t &v)
{
    v = awk_val_t{};
    if (pos >= word.size() || word[pos] != '@') {
        v.kind = awk_kind::literal;
        v.text = word.substr(pos);
        v.has_text = true;
        v.num = parse_num64(v.text, num_rule::automatic);
        v.end = word.size();
        return 0;
    }
    size_t p = pos + 1;
    char k = p < word.size() ? word[p] : '\0';
    if (k == 'L' || k == 'C' || k == 'R') {
        v.kind = k == 'L' ? awk_kind::line : k == 'C' ? awk_kind::columns : awk_kind::ret;
        v.num = k == 'L' ? static_cast<int64_t>(ctx.lineno) + 1 : k == 'C' ? ctx.count() - 1 : ctx.ret;
        v.end = p + 1;
        return 0;
    }
    bool hex = false;
    long n = 0;
    size_t digits = 0;
    if (k == '0' && p + 1 < word.size() && (word[p + 1] == 'x' || word[p + 1] == 'X')) {
        hex = true;
        p += 2;
        while (p < word.size() && hexval(word[p]) >= 0) {
            if (n < 1000000) n = n * 16 + hexval(word[p]);
            ++p, ++digits;
        }
    } else {
        while (p < word.size() && isdigit(static_cast<unsigned char>(word[p]))) {
            if (n < 1000000) n = n * 10 + (word[p] - '0');
            ++p, ++digits;
        }
    }
    int limit = ctx.end_call ? ctx.max_words : ctx.count();
    if (digits == 0 || n >= limit) {
        msg("[awk_getval] : Invalid Variable or Column#(%ld) on '%s' at Input LINE# %d.", n, word.c_str(),
            ctx.lineno + 1);
        return -1;
    }
    v.col = static_cast<int>(n);
    num_rule rule = hex ? num_rule::hex : num_rule::automatic;
    auto column_text = [&](int c) -> std::string {
        if (c == 0) return ctx.raw;
        if (c < ctx.count()) return ctx.words[c];
        return std::string();  // the last call of -EC: a column the last line did not have
    };
    char kc = p < word.size() ? word[p] : '\0';
    if (kc == '*') {
        v.kind = awk_kind::rest;
        if (v.col == 0) v.text = ctx.keep;
        else if (v.col < ctx.count() && v.col < static_cast<int>(ctx.starts.size()))
            v.text = ctx.raw.substr(ctx.starts[v.col]);
        v.has_text = true;
        v.num = parse_num64(v.text, rule);
        v.end = p + 1;
    } else if (kc == '?') {
        v.kind = awk_kind::var;
        v.num = ctx.vars[v.col];
        v.end = p + 1;
    } else if (kc == '+') {
        v.kind = awk_kind::accum;
        v.text = column_text(v.col);
        v.has_text = true;
        ctx.vars[v.col] = wrap_add(ctx.vars[v.col], parse_num64(v.text, rule));
        v.num = ctx.vars[v.col];
        v.end = p + 1;
    } else {
        v.kind = awk_kind::column;
        v.text = column_text(v.col);
        v.has_text = true;
        v.num = parse_num64(v.text, rule);
        v.end = p;
    }
    return 0;
}

int awk_setval(const std::string &word, awk_ctx_t &ctx, awk_kind kind, int col, const awk_val_t &src, int64_t value)
{
    switch (kind) {
    case awk_kind::literal:
        msg("[awk_setval] : Invalid Variable for the destination on '%s' at Input LINE# %d.", word.c_str(),
            ctx.lineno + 1);
        return -1;
    case awk_kind::line:
        ctx.lineno = static_cast<int32_t>(value);
        return 0;
    case awk_kind::columns:
        if (value < 0 || value > ctx.max_words) break;
        ctx.words.resize(static_cast<size_t>(value));
        ctx.starts.resize(static_cast<size_t>(value), ctx.raw.size());
        return 0;
    case awk_kind::ret:
        ctx.ret = static_cast<int32_t>(value);
        return 0;
    case awk_kind::column:
    case awk_kind::var:
    case awk_kind::accum:
        ctx.vars[col] = value;
        return 0;
    case awk_kind::rest:
        if (col != 0 || !src.has_text) break;
        ctx.keep = src.text.substr(0, AWK_LINESZ - 1);
        return 0;
    }
    msg("[awk_setval] : Invalid combination or Variable on '%s' at Input LINE# %d.", word.c_str(), ctx.lineno + 1);
    return -1;
}

bool expand_vars(const std::string &text, awk_ctx_t &ctx, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        if (out.size() > AWK_CMDMAX) break;
        if (text[i] != '@') {
            out.push_back(text[i++]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '@') {
            out.push_back('@');
            i += 2;
            continue;
        }
        awk_val_t v;
        std::string ref = text.substr(i);
        if (awk_getval(ref, 0, ctx, v) != 0) return false;
        size_t next = i + v.end;
        switch (v.kind) {
        case awk_kind::column:
        case awk_kind::rest: {
            std::string t = v.text;
            if (next + 1 < text.size() && text[next] == '!' && (text[next + 1] == 'l' || text[next + 1] == 'u')) {
                bool up = text[next + 1] == 'u';
                for (char &ch : t) ch = static_cast<char>(up ? toupper(static_cast<unsigned char>(ch))
                                                            : tolower(static_cast<unsigned char>(ch)));
                next += 2;
            }
            out += t;
            break;
        }
        case awk_kind::var:
            if (next < text.size() && text[next] == 't') {
                out += tod_text(v.num);
                ++next;
            } else if (next < text.size() && text[next] == 'x') {
                char b[32];
                snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(v.num));
                out += b;
                ++next;
            } else {
                out += to_dec(v.num);
            }
            break;
        default:
            out += to_dec(v.num);
            break;
        }
        i = next;
    }
    if (out.size() > AWK_CMDMAX) out = "awk_cmd_length_over";
    return true;
}

bool expand_sys(const std::string &text, awk_ctx_t &ctx, std::string &out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find("exe=\"", i);
        if (e == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, e + 5 - i);
        size_t close = text.find('"', e + 5);
        std::string part = text.substr(e + 5, close == std::string::npos ? std::string::npos : close - (e + 5));
        std::string x;
        if (!expand_vars(part, ctx, x)) return false;
        out += x;
        if (close == std::string::npos) break;
        out.push_back('"');
        i = close + 1;
        if (out.size() > AWK_CMDMAX) break;
    }
    if (out.size() > AWK_CMDMAX) out = "awk_cmdw_length_over";
    return true;
}

int run_action(int exec, const std::string &text, awk_ctx_t &ctx)
{
    if (exec) {
        if (text.compare(0, 6, "print ") == 0) {
            fwrite(text.data() + 6, 1, text.size() - 6, stdout);
            fputc('\n', stdout);
            out_flush();
            return 0;
        }
        if (text.compare(0, 7, "printn ") == 0) {
            fwrite(text.data() + 7, 1, text.size() - 7, stdout);
            out_flush();
            return 0;
        }
        if (text.compare(0, 7, "prints ") == 0) {
            ctx.keep = text.substr(7, AWK_LINESZ - 1);
            return 0;
        }
    }
    // exe= and sys= texts are command lines by design: their users write
    // shell, and the shell runs them. What they do is a change, whatever
    // becomes of this program's output.
    out_mark_change();
    child_spec_t spec;
    spec.argv = {"/bin/sh", "-c", text};
    child_result_t r = child_run(spec);
    if (!r.started() || r.status < 0) {
        msg("[system()]: %s : %s", text.c_str(), strerror(r.started() ? ECHILD : r.start_errno));
        return 126;
    }
    return r.status;
}

namespace {

// A condition read word by word: the result of the tests so far (-1 before
// the first), and whether the words up to the next action, assignment or -n
// are passed over (after -o behind a true result, -a behind a false one).
struct cond_state_t {
    awk_ctx_t &ctx;
    int result = -1;
    bool skip = false;
};

// An exe= or sys= word: its command (references expanded) run unless the
// result so far is false, its status in the return variable. True when the
// word is exe=exit, which ends the condition.
bool action_word(cond_state_t &s, const std::string &w)
{
    s.skip = false;
    if (s.result == 0) return false;
    std::string cmd;
    if (w.compare(0, 4, "exe=") == 0) {
        if (w == "exe=exit") return true;
        s.ctx.ret = expand_vars(w.substr(4), s.ctx, cmd) ? run_action(1, cmd, s.ctx) : 125;
    } else {
        s.ctx.ret = expand_sys(w.substr(4), s.ctx, cmd) ? run_action(0, cmd, s.ctx) : 125;
    }
    return false;
}

// An assignment word (@...=ad:value and the like, op from assign_op): the
// variable added to, subtracted from, multiplied, divided or set by the
// value, unless the result so far is false. False when a side cannot be read
// or the variable set.
bool assignment(cond_state_t &s, const std::string &w, int op)
{
    s.skip = false;
    if (s.result == 0) return true;
    size_t c = w.rfind(':');
    awk_val_t right, dst;
    if (awk_getval(w.substr(c + 1), 0, s.ctx, right) != 0) return false;
    if (awk_getval(w, 0, s.ctx, dst) != 0) return false;
    int64_t v = dst.num;
    switch (op) {
    case 1: v = wrap_add(v, right.num); break;
    case 2: v = wrap_sub(v, right.num); break;
    case 3: v = wrap_mul(v, right.num); break;
    case 4:
        // By 0, and INT64_MIN by -1, the variable keeps its value.
        if (right.num != 0 && !(v == INT64_MIN && right.num == -1)) v /= right.num;
        break;
    default: v = right.num; break;
    }
    return awk_setval(w, s.ctx, dst.kind, dst.col, right, v) == 0;
}

// -n turns the result over; -o behind a true result and -a behind a false
// one pass over the words up to the next action, assignment or -n. True when
// the word is done with (one of these, or a word passed over).
bool connective(cond_state_t &s, const std::string &w)
{
    if (w == "-n") {
        s.skip = false;
        s.result = s.result == 0 ? 1 : 0;
        return true;
    }
    if (s.skip) return true;
    if (w == "-o") {
        if (s.result == 1) s.skip = true;
        return true;
    }
    if (w == "-a") {
        if (s.result == 0) s.skip = true;
        return true;
    }
    return false;
}

// The operator of a test word, between its left side and the last ':': eq,
// ne, gt, ge, lt, le as 0..5; -1 when it is none of them.
int test_op(const std::string &w, const awk_val_t &left, size_t c)
{
    std::string op;
    if (left.end < c && w[left.end] == '-') op = w.substr(left.end + 1, c - left.end - 1);
    static const char *ops[] = {"eq", "ne", "gt", "ge", "lt", "le"};
    int oi = -1;
    for (int i = 0; i < 6; ++i)
        if (op == ops[i]) oi = i;
    return oi;
}

// eq or ne of two texts. A literal right side ending in '*' looks for the
// text before it in the left, "null" for an empty left, and "sort" (eq) holds
// while no line kept has the left's text in its column (the line is marked
// seen).
bool text_test(awk_ctx_t &ctx, const awk_val_t &left, const awk_val_t &right, int oi)
{
    const std::string &l = left.text, &r = right.text;
    bool lit = right.kind == awk_kind::literal;
    if (lit && !r.empty() && r.back() == '*') {
        bool has = l.find(r.substr(0, r.size() - 1)) != std::string::npos;
        return oi == 0 ? has : !has;
    }
    if (lit && r == "null") return oi == 0 ? l.empty() : !l.empty();
    if (lit && r == "sort" && oi == 0) {
        ctx.seen = true;
        for (const auto &kept : ctx.seen_lines)
            if (left.col < static_cast<int>(kept.size()) && kept[left.col] == l) return false;
        return true;
    }
    return oi == 0 ? l == r : l != r;
}

bool num_test(int64_t a, int64_t b, int oi)
{
    return oi == 0 ? a == b : oi == 1 ? a != b : oi == 2 ? a > b : oi == 3 ? a >= b : oi == 4 ? a < b : a <= b;
}

// A test word (@left-op:right): the result of the sides compared, as texts
// when the left is a text and the operator eq or ne, as numbers otherwise.
// False (with a message) when the word has no operator or a side cannot be
// read.
bool test_word(cond_state_t &s, const std::string &w)
{
    size_t c = w.rfind(':');
    if (c == std::string::npos || c + 1 >= w.size()) {
        msg("[awk_cond] : Invalid Operator w/o '%c' or '%cstrings' on '%s'.", ':', ':', w.c_str());
        return false;
    }
    awk_val_t left, right;
    if (awk_getval(w, 0, s.ctx, left) != 0) return false;
    const int oi = test_op(w, left, c);
    if (oi < 0) {
        msg("[awk_cond] : Invalid Operator on '%s'.", w.c_str());
        return false;
    }
    if (awk_getval(w.substr(c + 1), 0, s.ctx, right) != 0) return false;
    if (is_text_kind(left.kind) && oi <= 1) {
        if (!is_text_kind(right.kind)) {
            msg("[awk_cond] : Right Side on '%s' must be specified as character strings or the variable shows it.",
                w.c_str());
            return false;
        }
        s.result = text_test(s.ctx, left, right, oi) ? 1 : 0;
    } else {
        s.result = num_test(left.num, right.num, oi) ? 1 : 0;
    }
    return true;
}

}  // namespace

int awk_cond(int exec, const std::vector<std::string> &words, awk_ctx_t &ctx)
{
    cond_state_t s{ctx};
    for (const std::string &w : words) {
        if (exec && (w.compare(0, 4, "exe=") == 0 || w.compare(0, 4, "sys=") == 0)) {
            if (action_word(s, w)) return AWK_EXIT_REACHED;
            continue;
        }
        if (const int op = !w.empty() && w[0] == '@' ? assign_op(w) : 0) {
            if (!assignment(s, w, op)) return -1;
            continue;
        }
        if (connective(s, w)) continue;
        if (w.empty() || w[0] != '@') continue;
        if (!test_word(s, w)) return -1;
    }
    return s.result == -1 ? 1 : s.result;
}

}  // namespace akawk
