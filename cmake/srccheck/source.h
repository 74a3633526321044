// What every check of klivm_srccheck reads with: the tree's files by their
// paths from the top, the text as the compiler's first phases see it, one
// tokenizer, and the brackets and bodies the tokens make.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sc {

namespace fs = std::filesystem;
constexpr size_t none = std::string::npos;

// ---- The tree ------------------------------------------------------------------------------

// "a/./b/../c" -> "a/c", "./lib/" -> "lib"; a leading ".." is kept (a path
// that climbs out).
std::string fold(const std::string &path);

// The top of the tree. Every path a check compares or prints is relative to
// it ("lib/access/x.h"), however the top was given: "--top ." and the
// absolute top read the same files under the same names.
class Tree {
  public:
    explicit Tree(const std::string &top);
    const fs::path &top() const { return top_; }
    // A path of the command line (from the working folder) or of the tree,
    // relative to the top; one outside the tree stays absolute.
    std::string rel(const fs::path &p) const;
    fs::path at(const std::string &rel) const { return top_ / rel; }
    bool is_file(const std::string &rel) const;
    // The files under a folder of the tree, at any depth, sorted (the
    // report reads the same from run to run): sources only (.h, .hpp, .cpp,
    // .cc, .inc) or every file.
    std::vector<std::string> files(const std::string &dir, bool sources_only) const;
    // The folders at the top ("lib", "sim", ...).
    std::vector<std::string> top_dirs() const;

  private:
    fs::path top_;
};

bool read_file(const fs::path &p, std::string &out);
std::vector<std::string> split(const std::string &s, char sep);
bool under(const std::string &rel, const std::string &dir);  // rel is dir or in it

// ---- The text ------------------------------------------------------------------------------

// The text as the compiler's first phases see it: backslash-newlines
// joined, comments replaced by one blank. line[i] is the source line of
// text[i]. With blank_strings the insides of string and character literals
// are dropped (the quotes stay), so that no text in them reads as code.
struct Clean {
    std::string text;
    std::vector<int> line;
};
Clean clean(const std::string &src, bool blank_strings);

// ---- Tokens --------------------------------------------------------------------------------

enum Kind { ID, NUM, PUNCT, STR };
struct Tok {
    Kind kind;
    std::string_view s;  // into the clean text
    int line;
    size_t pos;          // where it starts in the clean text
};
std::vector<Tok> lex(const Clean &c);

bool is_int_literal(std::string_view s);
long int_value(std::string_view s);  // of an integer literal
bool is_keyword(std::string_view s);

// What a '{' opens.
enum Body : char {
    B_NAMESPACE = 'n',  // a named namespace, a linkage block (extern "C")
    B_UNNAMED = 'a',    // an unnamed namespace
    B_STRUCT = 's',     // a struct or union
    B_CLASS = 'c',
    B_ENUM = 'e',
    B_OTHER = 'o',      // a function body, an initializer, a block
};

// One file of the tree, read and (with tokens) lexed, its brackets matched
// and its bodies known.
struct Source {
    std::string rel;
    std::string src;
    Clean c;
    std::vector<Tok> t;
    std::vector<size_t> match;  // the matching bracket of each (, [, {, ), ], } (none: unmatched)
    std::vector<size_t> encl;   // the innermost open bracket around each token (none: the file)
    std::vector<char> body;     // of each '{': a Body
    // The name of a struct, class or union a '{' opens: its tag, and the
    // name a typedef gives it (typedef struct tag { ... } name;).
    std::unordered_map<size_t, std::pair<std::string, std::string>> names;

    size_t size() const { return t.size(); }
    bool is(size_t i, std::string_view s) const { return i < t.size() && t[i].s == s; }
    bool id(size_t i) const { return i < t.size() && t[i].kind == ID; }
    // The name of the struct a '{' opens, "" when none: type_name the
    // typedef's when it has one, else its tag (what a declaration of a
    // variable names); tag_name its tag, else the typedef's.
    std::string type_name(size_t brace) const;
    std::string tag_name(size_t brace) const;
    bool struct_body(size_t o) const { return o != none && is(o, "{") && (body[o] == B_STRUCT || body[o] == B_CLASS); }
    // Whether token i sits at namespace scope (or in a linkage block), and
    // whether inside an unnamed namespace.
    bool at_namespace(size_t i, bool *unnamed) const;
    // The innermost '{' around token i, over parentheses and brackets.
    size_t brace_of(size_t i) const;
    // The source line no, trimmed; and "  <rel>:<no>: <that line>".
    std::string line_text(int no) const;
    std::string where(int no) const;

  private:
    mutable std::vector<size_t> starts_;
};

// Reads a file of the tree; with tokens, lexes it (strings blanked) and
// finds its brackets and bodies. False when it cannot be read.
bool load(const Tree &tree, const std::string &rel, Source &s, bool tokens);
void tokenize(Source &s);

void write_stamp(const std::string &stamp);

}  // namespace sc
