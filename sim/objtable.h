// The configuration objects of an array in one table. An object kind is one
// row: its scenario word, its fields (the key fields first, then the
// attributes with their defaults) and the number of entries of a list page.
// From the row alone the simulator takes the kind's scenario and state
// lines, writes them back, answers the control
// "<word> add|set|del|list <serial> ...", and pages the kind's lists; the
// feature that answers the kind's requests finds, adds and removes objects
// through the functions below. Declaring a kind (docs/arraysim.md):
//
//   enum { SrvIndex, SrvId, SrvName, SrvIfType };      // field numbers, in row order
//   const ObjKind kServer{"server",
//                         {key("index", 0, 254), pos("id", 0, 65535), pos_text("name", 229),
//                          num("iftype", 0, 255, 1, FAlways)},
//                         255};
//   r.objects({&kServer});                             // in the feature's register_<feature>()
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {

struct Array;

enum class Ft : uint8_t { Num, Text, Bits, Hex };

// Field flags: a key field (positional, before every other word), a
// positional attribute (after the keys), an attribute written to the state
// even at its default.
enum : unsigned { FKey = 1, FPos = 2, FAlways = 4 };

struct FieldDef {
    const char *name;
    Ft type = Ft::Num;
    unsigned flags = 0;
    long long lo = 0, hi = 0;   // Num: the range; Text: hi the longest text; Bits: hi the number of bits;
                                // Hex: hi the number of bytes
    long long def = 0;          // Num: the default (bitmaps and hex bytes default to zero)
    const char *text_def = "";  // Text: the default
};

// The rows' fields. A text key or positional text is never empty; in a
// line it is its word, or "-" and "<name>=<text>" (or "<name>hex=<hex>",
// as the state writes a text with blanks) among the options.
constexpr FieldDef key(const char *n, long long lo, long long hi) { return {n, Ft::Num, FKey, lo, hi, lo}; }
constexpr FieldDef key_text(const char *n, long long max) { return {n, Ft::Text, FKey, 0, max, 0}; }
constexpr FieldDef pos(const char *n, long long lo, long long hi) { return {n, Ft::Num, FPos, lo, hi, lo}; }
constexpr FieldDef pos_text(const char *n, long long max) { return {n, Ft::Text, FPos, 0, max, 0}; }
constexpr FieldDef num(const char *n, long long lo, long long hi, long long def, unsigned flags = 0) {
    return {n, Ft::Num, flags, lo, hi, def};
}
constexpr FieldDef text(const char *n, long long max, unsigned flags = 0, const char *def = "") {
    return {n, Ft::Text, flags, 0, max, 0, def};
}
// A bitmap, item k the bit 0x80 >> k % 8 of byte k / 8; "1,5,17" or "-".
constexpr FieldDef bits(const char *n, long long count, unsigned flags = 0) { return {n, Ft::Bits, flags, 0, count, 0}; }
// A fixed number of bytes written as their hex digits ("500005e000005301"),
// two a byte; zero by default. o.bytes(f) are the bytes.
constexpr FieldDef key_hex(const char *n, long long bytes) { return {n, Ft::Hex, FKey, 0, bytes, 0}; }
constexpr FieldDef hex(const char *n, long long bytes, unsigned flags = 0) { return {n, Ft::Hex, flags, 0, bytes, 0}; }

struct ObjKind {
    const char *word;
    std::vector<FieldDef> fields;
    size_t page = 0;                   // entries of a list page (ObjPage)
    const ObjKind *parent = nullptr;   // its keys are the first keys of this kind's; removed with it
    bool added_order = false;          // listed in the order added, else by key
    size_t keys() const;
    int field(const std::string &name) const;   // -1 none
};

struct Val {
    long long n = 0;
    std::string s;   // a text, or a bitmap's bytes
    Val() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Val(T v) : n((long long)v) {}
    Val(std::string v) : s(std::move(v)) {}
    Val(const char *v) : s(v) {}
};

// One object: its fields' values in row order.
struct Obj {
    std::vector<Val> v;
    long long n(size_t f) const { return v[f].n; }
    const std::string &s(size_t f) const { return v[f].s; }
    void set(size_t f, long long x) { v[f].n = x; }
    void set(size_t f, std::string x) { v[f].s = std::move(x); }
    const uint8_t *bytes(size_t f) const { return reinterpret_cast<const uint8_t *>(v[f].s.data()); }
    uint8_t *bytes(size_t f) { return reinterpret_cast<uint8_t *>(v[f].s.data()); }
    bool bit(size_t f, size_t k) const;
    void set_bit(size_t f, size_t k, bool on);
};

// The objects of an array, by kind (Array::objs).
struct ObjStore {
    std::map<std::string, std::vector<Obj>> kinds;
};

using Key = std::initializer_list<Val>;

const std::vector<Obj> &objs(const Array &a, const ObjKind &k);
// The object of a whole key, or null.
Obj *obj_find(Array &a, const ObjKind &k, Key key);
const Obj *obj_find(const Array &a, const ObjKind &k, Key key);
// The objects whose keys begin with 'prefix', in list order.
std::vector<Obj *> obj_under(Array &a, const ObjKind &k, Key prefix);
std::vector<const Obj *> obj_under(const Array &a, const ObjKind &k, Key prefix);
// A new object with its defaults (the key must be free).
Obj &obj_add(Array &a, const ObjKind &k, Key key);
// Removes an object and the objects of the kinds whose parent it is; false
// when there was none.
bool obj_del(Array &a, const ObjKind &k, Key key);
bool obj_del(Array &a, const ObjKind &k, const Obj *o);
// Removes every object of the kind that 'pred' holds for (and their children).
void obj_del_if(Array &a, const ObjKind &k, const std::function<bool(const Obj &)> &pred);
// The lowest number in lo..hi of the key field after 'prefix' that no object
// under 'prefix' holds; hi + 1 when every one is taken.
long long obj_free(const Array &a, const ObjKind &k, Key prefix, long long lo, long long hi);
// The first object whose field f holds the number (or the text), or null.
Obj *obj_with(Array &a, const ObjKind &k, size_t f, const Val &v);
const Obj *obj_with(const Array &a, const ObjKind &k, size_t f, const Val &v);

// A page of a list: entries 'from' on, at most 'per' of 'total'.
struct ObjPage {
    size_t from = 0, count = 0, total = 0;
    bool more() const { return from + count < total; }
    size_t next() const { return from + count; }
};
ObjPage obj_page(size_t total, size_t from, size_t per);
// Page 'index' (from 0) of the kind's page size; the number of pages (at least 1).
ObjPage obj_page_no(const ObjKind &k, size_t total, size_t index);
size_t obj_pages(const ObjKind &k, size_t total);

// A scenario or state line of a kind (w[0] its word): the object added, or
// changed in the fields the line gives when its key is there.
bool obj_line(Array &a, const std::vector<std::string> &w, std::string &why);
// The kind's lines of an array, in list order.
void obj_write(const Array &a, const ObjKind &k, std::ostream &o);
std::string obj_text(const ObjKind &k, const Obj &o);
// The key values as words ("7 nqn.x").
std::string obj_text_key(const ObjKind &k, const std::vector<Val> &key);

}  // namespace sim
