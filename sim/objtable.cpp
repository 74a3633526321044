// The table of configuration objects: the objects of each kind, their
// lines, the control "<word> add|set|del|list" and list pages (objtable.h).
#include "objtable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "cfgutil.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

// Keeps each array's configuration objects in one vector per kind, held in a map under the kind's
// word, and lets the kind's row of fields drive parsing, printing, lookup and removal. Scenario
// lines and the control's add and set meet in parse, which checks the whole line before it adds or
// changes an object. The control's list and the state writer both print through obj_text, so that
// and parse must agree on the word layout. Registry::objects ties a kind to its line, control and
// writer. Object pointers point into the vectors, so an insert or erase in the same kind can
// invalidate them.
size_t ObjKind::keys() const {
    size_t n = 0;
    while (n < fields.size() && (fields[n].flags & FKey)) n++;
    return n;
}

int ObjKind::field(const std::string &name) const {
    for (size_t i = 0; i < fields.size(); i++)
        if (name == fields[i].name) return int(i);
    return -1;
}

// The bound is the stored bytes, not the field's declared count: a 10-bit field has 2 bytes, so k
// up to 15 is read and anything beyond is false.
bool Obj::bit(size_t f, size_t k) const { return k < v[f].s.size() * 8 && bo::bit_msb(bytes(f), k); }

void Obj::set_bit(size_t f, size_t k, bool on) {
    // A bit beyond the stored bytes is dropped silently; the bitmap never grows here.
    if (k >= v[f].s.size() * 8) return;
    if (on) bo::set_bit_msb(bytes(f), k);
    else bo::clear_bit_msb(bytes(f), k);
}

namespace {

// objs hands this out by reference for a kind the array has no entry for, so a const lookup need
// not insert one.
const std::vector<Obj> kNone;

// operator[] makes an empty list on first use, so even a failed lookup in a non-const array leaves
// an entry. A std::map does not move its entries, so a list reference survives the creation of
// other kinds' lists.
std::vector<Obj> &list_of(Array &a, const ObjKind &k) { return a.objs.kinds[k.word]; }

// Numbers compare by n, all other types by the bytes of s, so as texts "10" comes before "9".
int cmp(const FieldDef &f, const Val &x, const Val &y) {
    if (f.type == Ft::Num) return x.n < y.n ? -1 : x.n > y.n ? 1 : 0;
    const int c = x.s.compare(y.s);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The object's first n key fields against 'key'.
int cmp_key(const ObjKind &k, const Obj &o, const Val *key, size_t n) {
    // The first differing field decides. With n 0 every object matches, which is how an empty
    // prefix selects the whole kind.
    for (size_t i = 0; i < n; i++)
        if (int c = cmp(k.fields[i], o.v[i], key[i])) return c;
    return 0;
}

// A linear scan, because the list of an added_order kind is not sorted by key. The list's size
// stands for "not found".
size_t find_at(const std::vector<Obj> &l, const ObjKind &k, const Val *key, size_t n) {
    for (size_t i = 0; i < l.size(); i++)
        if (cmp_key(k, l[i], key, n) == 0) return i;
    return l.size();
}

Val default_of(const FieldDef &f) {
    if (f.type == Ft::Num) return Val(f.def);
    // Rounds up to whole bytes: 10 bits give (10 + 7) / 8 = 2. This length is what bit and set_bit
    // check against later.
    if (f.type == Ft::Bits) return Val(std::string(size_t(f.hi + 7) / 8, '\0'));
    if (f.type == Ft::Hex) return Val(std::string(size_t(f.hi), '\0'));
    return Val(std::string(f.text_def));
}

bool at_default(const FieldDef &f, const Val &v) {
    if (f.type == Ft::Num) return v.n == f.def;
    if (f.type == Ft::Text) return v.s == f.text_def;
    // Bits and Hex have no default of their own in the row; all bytes zero counts as the default.
    return v.s.find_first_not_of('\0') == std::string::npos;
}

// A value of a field as a word of its line (a text is written as an option).
std::string word_of(const FieldDef &f, const Val &v) {
    if (f.type == Ft::Num) return std::to_string(v.n);
    if (f.type == Ft::Hex) return to_hex(reinterpret_cast<const uint8_t *>(v.s.data()), v.s.size());
    if (f.type == Ft::Bits) return bits_text(reinterpret_cast<const uint8_t *>(v.s.data()), v.s.size());
    return v.s;
}

// A new object with its defaults and the key's n values, in its place in
// the list.
Obj &add_keyed(Array &a, const ObjKind &k, const Val *key, size_t n) {
    std::vector<Obj> &l = list_of(a, k);
    Obj o;
    for (auto &f : k.fields) o.v.push_back(default_of(f));
    for (size_t f = 0; f < n; f++) o.v[f] = key[f];
    size_t at = l.size();
    // Steps past the smaller keys to keep the list sorted: with 1, 3, 5 there, 4 goes in at index
    // 2. Duplicates are not refused here, so parse looks the key up first.
    if (!k.added_order)
        for (at = 0; at < l.size() && cmp_key(k, l[at], o.v.data(), k.keys()) < 0; at++) {
        }
    return *l.insert(l.begin() + long(at), std::move(o));
}

// A malformed or repeated kind is a mistake in the program's rows, not in its input, so it ends
// the program instead of returning an error.
[[noreturn]] void twice_object(const char *word, const char *what) {
    fprintf(stderr, "arraysim: object kind %s %s\n", word, what);
    abort();
}

bool positional(const FieldDef &f) { return f.flags & (FKey | FPos); }

// For the kind shown in objtable.h this gives "server <index> <id> <name> [iftype=]".
std::string usage(const ObjKind &k) {
    std::string u = k.word;
    for (auto &f : k.fields) u += positional(f) ? std::string(" <") + f.name + ">" : std::string(" [") + f.name + "=]";
    return u;
}

// A value of field f from its word (a positional word or an option's value).
bool read_value(const FieldDef &f, const std::string &w, Val &v, std::string &why, const ObjKind &k) {
    long long x;
    bool fine = true;
    if (f.type == Ft::Num) {
        fine = word_num(w, f.lo, f.hi, x);
        v.n = x;
    } else if (f.type == Ft::Bits) {
        // Sized before the call, since word_bits gets only a pointer and a length and cannot grow
        // the string.
        v.s.assign(size_t(f.hi + 7) / 8, '\0');
        fine = word_bits(w, reinterpret_cast<uint8_t *>(v.s.data()), v.s.size());
    } else if (f.type == Ft::Hex) {
        std::vector<uint8_t> b;
        // The length must match exactly: a field of 8 bytes takes neither 7 nor 9.
        fine = hexbytes(w, b) && b.size() == size_t(f.hi);
        v.s.assign(b.begin(), b.end());
    } else {
        v.s = w == "-" ? "" : w;
        fine = v.s.size() <= size_t(f.hi);
    }
    if (!fine) why = std::string(k.word) + ": bad " + f.name + " '" + w + "'";
    return fine;
}

// Reads the key words from w[from] on: exactly the kind's keys ('all'), or
// any first ones of them.
bool read_key(const ObjKind &k, const Words &w, size_t from, bool all, std::vector<Val> &key, std::string &why) {
    // The min keeps the unsigned subtraction from wrapping when 'from' lies past the last word.
    const size_t n = w.size() - std::min(from, w.size());
    if (n > k.keys() || (all && n != k.keys())) return why = "usage: " + usage(k), false;
    key.assign(n, Val());
    for (size_t i = 0; i < n; i++)
        if (!read_value(k.fields[i], w[from + i], key[i], why, k)) return false;
    return true;
}

// Line adds or changes, Add requires a free key, and Set requires an existing one and may leave
// out the positional attributes.
enum class Mode { Line, Add, Set };

// A line of kind k from w[from] on: its positional words, then the options.
bool parse(Array &a, const ObjKind &k, const Words &w, size_t from, Mode m, std::string &why) {
    const size_t nf = k.fields.size(), nk = k.keys();
    // Values are staged here by field number, with 'given' marking those the line supplied, so a
    // line that fails halfway changes no object.
    std::vector<Val> val(nf);
    std::vector<bool> given(nf, false);
    size_t i = from;
    // Stops at the first field that is not positional, so a row must list its keys, then its
    // positional attributes, then the options.
    for (size_t f = 0; f < nf && positional(k.fields[f]); f++) {
        const bool is_key = f < nk;
        // A word with "=" ends the positional part. In "server set <serial> 3 iftype=2" the index
        // is 3, and id and name stay as they are. A positional text that itself contains "=" has
        // to be written as "-" plus an option.
        if (i >= w.size() || w[i].find('=') != std::string::npos) {
            if (is_key || m != Mode::Set) return why = "usage: " + usage(k), false;
            break;
        }
        if (!read_value(k.fields[f], w[i], val[f], why, k)) return false;
        // For a text, "-" only holds the place; the field counts as given once its option follows.
        given[f] = k.fields[f].type != Ft::Text || w[i] != "-";
        i++;
    }
    for (; i < w.size(); i++) {
        std::string ok, ov;
        if (!split_kv(w[i], ok, ov)) return why = "unknown word '" + w[i] + "'", false;
        int f = k.field(ok);
        // Tried only when no field has the full name, so a field whose own name ends in "hex"
        // wins. Otherwise "namehex" finds "name", and only if that is a text.
        if (f < 0 && ok.size() > 3 && ok.compare(ok.size() - 3, 3, "hex") == 0) {
            f = k.field(ok.substr(0, ok.size() - 3));
            if (f >= 0 && k.fields[size_t(f)].type != Ft::Text) f = -1;
        }
        if (f < 0) return why = std::string(k.word) + ": bad option " + ok, false;
        const FieldDef &fd = k.fields[size_t(f)];
        if (fd.type == Ft::Text) {
            if (!read_text_opt(ok, ov, fd.name, val[size_t(f)].s, size_t(fd.hi)))
                return why = std::string(k.word) + ": bad " + fd.name + " '" + ov + "'", false;
        } else if (!read_value(fd, ov, val[size_t(f)], why, k)) {
            return false;
        }
        // An option can fill any field, keys included; that is how a text key written as "-" gets
        // its value.
        given[size_t(f)] = true;
    }
    // Catches a text key left at "-" with no option after it.
    for (size_t f = 0; f < nk; f++)
        if (!given[f]) return why = std::string(k.word) + ": a " + k.fields[f].name, false;
    Obj *o = nullptr;
    {
        std::vector<Obj> &l = list_of(a, k);
        const size_t at = find_at(l, k, val.data(), nk);
        o = at < l.size() ? &l[at] : nullptr;
    }
    if (m == Mode::Add && o) return why = std::string(k.word) + " " + obj_text_key(k, val) + " is there already", false;
    if (m == Mode::Set && !o) return why = std::string("no ") + k.word + " " + obj_text_key(k, val), false;
    // A new object needs all its positional texts. For an existing one only the texts this line
    // gives are checked, so a set without the name keeps the old one.
    for (size_t f = nk; f < nf; f++)
        if (positional(k.fields[f]) && k.fields[f].type == Ft::Text && (o ? given[f] : true) && val[f].s.empty())
            return why = std::string(k.word) + ": a " + k.fields[f].name, false;
    if (!o) {
        // The parent's keys are the first keys of the child, so the same values serve to look up
        // the parent. It must exist already, so its line has to come before its children's.
        if (k.parent) {
            const std::vector<Obj> &pl = list_of(a, *k.parent);
            if (find_at(pl, *k.parent, val.data(), k.parent->keys()) == pl.size())
                return why = std::string(k.word) + " of no " + k.parent->word + " " + obj_text_key(*k.parent, val), false;
        }
        o = &add_keyed(a, k, val.data(), nk);
    }
    // Fields not given hold an empty Val here, not their default; copying them would wipe the
    // defaults of a new object or the values of an existing one.
    for (size_t f = nk; f < nf; f++)
        if (given[f]) o->v[f] = val[f];
    return true;
}

void ctl_object(CtlCtx &c) {
    // Registry::objects registers this handler under the same word it stores the kind by, so the
    // lookup finds a kind.
    const ObjKind *k = registry().object(c.w[0]);
    const std::string use = std::string("usage: ") + k->word + " add|set|del|list <serial> ...";
    long long serial;
    if (c.w.size() < 3 || !num(c.w[2], serial)) return c.err(use);
    Array *a = c.sim.model.find(uint32_t(serial));
    if (!a) return c.err("no array " + c.w[2]);
    const std::string &op = c.w[1];
    std::string why;
    std::vector<Val> key;
    if (op == "list") {
        // Key words start at w[3], after the kind, the operation and the serial. For list they may
        // be a prefix, or absent to list everything.
        if (!read_key(*k, c.w, 3, false, key, why)) return c.err(why);
        for (const Obj &o : objs(*a, *k))
            if (cmp_key(*k, o, key.data(), key.size()) == 0) c.line(obj_text(*k, o));
        return c.ok();
    }
    if (op == "del") {
        if (!read_key(*k, c.w, 3, true, key, why)) return c.err(why);
        std::vector<Obj> &l = list_of(*a, *k);
        const size_t at = find_at(l, *k, key.data(), key.size());
        if (at == l.size()) return c.err(std::string("no ") + k->word + " " + obj_text_key(*k, key));
        obj_del(*a, *k, &l[at]);
    } else if (op == "add" || op == "set") {
        if (!parse(*a, *k, c.w, 3, op == "add" ? Mode::Add : Mode::Set, why)) return c.err(why);
    } else {
        return c.err(use);
    }
    // Reached only after a successful add, set or del; list and the errors return earlier without
    // reporting a change.
    c.sim.changed();
    c.ok();
}

}  // namespace

// Accepts a longer vector, such as parse's values of all fields, and prints only the key part.
std::string obj_text_key(const ObjKind &k, const std::vector<Val> &key) {
    std::string s;
    for (size_t f = 0; f < k.keys() && f < key.size(); f++)
        s += (f ? " " : "") + word_of(k.fields[f], key[f]);
    return s;
}

const std::vector<Obj> &objs(const Array &a, const ObjKind &k) {
    auto it = a.objs.kinds.find(k.word);
    return it == a.objs.kinds.end() ? kNone : it->second;
}

// Extra key values are ignored, and a short key finds the first object that begins with it.
Obj *obj_find(Array &a, const ObjKind &k, Key key) {
    std::vector<Obj> &l = list_of(a, k);
    const size_t at = find_at(l, k, key.begin(), std::min(key.size(), k.keys()));
    return at < l.size() ? &l[at] : nullptr;
}

const Obj *obj_find(const Array &a, const ObjKind &k, Key key) {
    const std::vector<Obj> &l = objs(a, k);
    const size_t at = find_at(l, k, key.begin(), std::min(key.size(), k.keys()));
    return at < l.size() ? &l[at] : nullptr;
}

// The prefix is not cut to the key count as in obj_find, so it must not be longer than the kind's
// fields. The pointers last only until the kind's list next gains or loses an object.
std::vector<Obj *> obj_under(Array &a, const ObjKind &k, Key prefix) {
    std::vector<Obj *> v;
    for (Obj &o : list_of(a, k))
        if (cmp_key(k, o, prefix.begin(), prefix.size()) == 0) v.push_back(&o);
    return v;
}

std::vector<const Obj *> obj_under(const Array &a, const ObjKind &k, Key prefix) {
    std::vector<const Obj *> v;
    for (const Obj &o : objs(a, k))
        if (cmp_key(k, o, prefix.begin(), prefix.size()) == 0) v.push_back(&o);
    return v;
}

Obj &obj_add(Array &a, const ObjKind &k, Key key) { return add_keyed(a, k, key.begin(), std::min(key.size(), k.keys())); }

bool obj_del(Array &a, const ObjKind &k, const Obj *o) {
    std::vector<Obj> &l = list_of(a, k);
    // Matched by address, so null or an object of another list removes nothing and returns false.
    // The overload taking a key relies on this when obj_find returns null.
    auto it = std::find_if(l.begin(), l.end(), [&](const Obj &x) { return &x == o; });
    if (it == l.end()) return false;
    // Copied before the erase destroys the object, because the children are found by these values.
    const std::vector<Val> key(it->v.begin(), it->v.begin() + long(k.keys()));
    l.erase(it);
    for (const ObjKind *child : registry().object_kinds()) {
        if (child->parent != &k) continue;
        std::vector<Obj> &cl = list_of(a, *child);
        // Goes backwards so that an erase shifts only entries already visited. The size is tested
        // again because the nested obj_del erases from this list and goes on to the child's own
        // children.
        for (size_t i = cl.size(); i-- > 0;)
            if (i < cl.size() && cmp_key(*child, cl[i], key.data(), key.size()) == 0) obj_del(a, *child, &cl[i]);
    }
    return true;
}

void obj_del_if(Array &a, const ObjKind &k, const std::function<bool(const Obj &)> &pred) {
    std::vector<Obj> &l = list_of(a, k);
    for (size_t i = l.size(); i-- > 0;)
        if (i < l.size() && pred(l[i])) obj_del(a, k, &l[i]);
}

bool obj_del(Array &a, const ObjKind &k, Key key) { return obj_del(a, k, obj_find(a, k, key)); }

long long obj_free(const Array &a, const ObjKind &k, Key prefix, long long lo, long long hi) {
    std::vector<long long> taken;
    // prefix.size() is also the number of the field after the prefix, which must be a Num.
    for (const Obj *o : obj_under(a, k, prefix)) taken.push_back(o->n(prefix.size()));
    std::sort(taken.begin(), taken.end());
    // With lo 0 and 0, 1, 3 taken, n moves to 1, then 2, and stops at the gap before 3. Numbers
    // below lo match neither test and are passed over.
    long long n = lo;
    for (long long t : taken)
        if (t == n) n++;
        else if (t > n) break;
    return n <= hi ? n : hi + 1;
}

// Works on any field, not just keys, and returns the first match in list order; v is read as a
// number or as bytes according to the field's type.
Obj *obj_with(Array &a, const ObjKind &k, size_t f, const Val &v) {
    for (Obj &o : list_of(a, k))
        if (cmp(k.fields[f], o.v[f], v) == 0) return &o;
    return nullptr;
}

const Obj *obj_with(const Array &a, const ObjKind &k, size_t f, const Val &v) {
    for (const Obj &o : objs(a, k))
        if (cmp(k.fields[f], o.v[f], v) == 0) return &o;
    return nullptr;
}

ObjPage obj_page(size_t total, size_t from, size_t per) {
    ObjPage p;
    p.from = from;
    p.total = total;
    // A start at or past the end gives an empty page instead of a wrapped subtraction. Of 10
    // entries, from 8 with 5 a page gives 2.
    p.count = from < total ? std::min(per, total - from) : 0;
    return p;
}

ObjPage obj_page_no(const ObjKind &k, size_t total, size_t index) { return obj_page(total, index * k.page, k.page); }

// Rounds up: 256 entries at 255 a page make 2 pages. A page size of 0 would divide by zero, so it
// counts as one page.
size_t obj_pages(const ObjKind &k, size_t total) { return total == 0 || k.page == 0 ? 1 : (total + k.page - 1) / k.page; }

bool obj_line(Array &a, const Words &w, std::string &why) {
    const ObjKind *k = registry().object(w[0]);
    return k && parse(a, *k, w, 1, Mode::Line, why);
}

std::string obj_text(const ObjKind &k, const Obj &o) {
    std::string s = k.word;
    for (size_t f = 0; f < k.fields.size() && positional(k.fields[f]); f++) {
        const FieldDef &fd = k.fields[f];
        s += " ";
        // The text itself follows among the options, so blanks or "=" in it cannot upset the
        // positional words.
        s += fd.type == Ft::Text ? "-" : word_of(fd, o.v[f]);
    }
    for (size_t f = 0; f < k.fields.size(); f++) {
        const FieldDef &fd = k.fields[f];
        if (positional(fd)) {
            // Leaving out a default loses nothing when the line creates the object, since
            // add_keyed fills it in again.
            if (fd.type == Ft::Text) s += text_opt(fd.name, o.s(f));
        } else if ((fd.flags & FAlways) || !at_default(fd, o.v[f])) {
            if (fd.type == Ft::Text) s += text_opt(fd.name, o.s(f));
            else s += std::string(" ") + fd.name + "=" + word_of(fd, o.v[f]);
        }
    }
    return s;
}

void obj_write(const Array &a, const ObjKind &k, std::ostream &o) {
    for (const Obj &x : objs(a, k)) o << obj_text(k, x) << "\n";
}

void Registry::objects(std::initializer_list<const ObjKind *> kinds) {
    for (const ObjKind *k : kinds) {
        // keys() stops counting at the first field without FKey, so a later key field would
        // silently be treated as an attribute.
        for (size_t f = k->keys(); f < k->fields.size(); f++)
            if (k->fields[f].flags & FKey) twice_object(k->word, "with a key field after an attribute");
        if (!lines_.emplace(k->word, LineDef{k->word, obj_line}).second) twice_object(k->word, "registered twice");
        if (!controls_.emplace(k->word, CtlDef{k->word, ctl_object}).second)
            twice_object(k->word, "is a control command already");
        objects_[k->word] = k;
        object_list_.push_back(k);
    }
    // The initializer list's array is gone once this call returns, while the writer runs later, so
    // the pointers are copied. The kinds themselves must outlive the registry. Lines are written
    // in the order given here, so a parent belongs before its children.
    const std::vector<const ObjKind *> mine(kinds);
    scenario_writers_.push_back([mine](const Array &a, std::ostream &o) {
        for (const ObjKind *k : mine) obj_write(a, *k, o);
    });
}

const ObjKind *Registry::object(const std::string &word) const {
    auto it = objects_.find(word);
    return it == objects_.end() ? nullptr : it->second;
}

}  // namespace sim
