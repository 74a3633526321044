// The offset check's reading of the tree (offdecl.cpp: the byte types and
// the declarations; offsets.cpp: the findings). See offsets.cpp for what it
// refuses.
#pragma once
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "source.h"

namespace sc {

inline bool is_cast_word(std::string_view s) {
    return s == "reinterpret_cast" || s == "static_cast" || s == "const_cast";
}

// A declaration of a name: a byte buffer or not, the type it names (the
// struct of a record, "" when not known), and the tokens it is seen from.
struct Decl {
    bool byte;
    size_t from, to;
    std::string type;
    // A view: a char buffer (char array or pointer, std::string, a container
    // of char) or a pointer of another integer type (int8_t, uint16_t, ...).
    // It holds bytes when the file fills it from bytes or reads it as
    // bytes (find_fed).
    bool view = false;
    bool chars = false;            // the view is a char buffer (also filled by recv, memcpy)
    bool block = false;            // a wire block (platform/wireblock.h): its address is bytes
    bool wire = false;             // a wire block, a wire_ref or wire_cref, a be16_list (a wire value)
    bool wire_ptr = false;         // a pointer to a wire value
    size_t init = none;            // auto: the first token of the initializer, resolved later
};

// A member of a struct, class or union.
struct MemberInfo {
    bool byte;         // a byte buffer: a byte pointer or container, or a byte array of 16 bytes or
                       // more or of a named size (a smaller one is a record's field)
    bool block;        // a wire block
    std::string type;  // the struct it holds, when it holds one
    bool wire = false, wire_ptr = false;  // a wire value, a pointer to one (as Decl)
};

// A name over every struct and namespace of the tree.
struct Global {
    bool byte = false, other = false, block = false, wire = false, wire_ptr = false;
    std::set<std::string> types;
};

// A function-like macro that indexes or offsets one of its parameters by
// another: #define AT(b, n) ((b)[n]), #define PTR(b, n) ((b) + (n)).
struct Indexer {
    size_t buf, at;  // the parameters' positions
};

struct ByteFile : Source {
    std::unordered_map<std::string_view, std::vector<Decl>> decls;  // by name, in order
    std::vector<char> is_decl_name;                                 // the token is the name of a declaration
};

class OffsetCheck {
  public:
    std::set<std::string> codecs;
    std::set<std::string> helpers;       // the byte-order helpers that take a pointer
    std::set<std::string> byte_aliases;  // names of a byte type: using u8 = uint8_t
    std::set<std::string> buf_aliases;   // names of a byte buffer type: a pointer, array or container of bytes
    std::unordered_map<std::string, std::unordered_map<std::string, MemberInfo>> structs;
    std::unordered_map<std::string, std::string> struct_file;  // where each struct is declared
    std::unordered_map<std::string, Global> globals;
    std::unordered_map<std::string, Indexer> indexers;
    std::string bad;
    std::string codecs_file;

    // offdecl.cpp
    void find_aliases(const ByteFile &f);
    void find_indexers(const ByteFile &f);
    void scan_decls(ByteFile &f);
    void find_fed(ByteFile &f);
    bool byte_type_at(const std::vector<Tok> &t, size_t i, size_t *end) const;
    bool view_type_at(const std::vector<Tok> &t, size_t i, size_t *end, bool *chars) const;
    const Decl *in_scope(const ByteFile &f, size_t i) const;
    bool resolve_byte(const ByteFile &f, size_t i) const;
    bool member_byte(const ByteFile &f, size_t i, std::string *of) const;
    bool block_at(const ByteFile &f, size_t i) const;
    // Whether the name or member at token i is a wire value (1: a wire
    // block, a wire_ref or wire_cref, a be16_list), a pointer to one (2), or
    // neither (0).
    int wire_at(const ByteFile &f, size_t i) const;
    std::string expr_type(const ByteFile &f, size_t j, int depth = 0) const;
    // Whether the pointer cast that starts at t[i] ("(T *)" or the '<' of
    // "reinterpret_cast<T *>") is to bytes, chars or another integer type;
    // *end is the token after the type's '*'s.
    bool view_cast_at(const ByteFile &f, size_t i, size_t *end) const;

    // offsets.cpp
    void check(ByteFile &f);

    // wirekey.cpp: the ways around the compiler's check of wire_bytes()
    // (every file of the folders but wireblock.h, the codecs' too), and the
    // build files that could open it.
    std::string key_bad;
    void check_key(const ByteFile &f);
    void check_key_build(const Source &f);

    bool byte_container_at(const std::vector<Tok> &t, size_t i, size_t *end) const;
    bool byte_cast_before(const ByteFile &f, size_t i) const;
};

}  // namespace sc
