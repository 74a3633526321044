// The response writer: every line of a response goes through here, indented
// by its level, with the names and values it carries escaped.
#include <cstring>

#include "platform/outend.h"
#include "sra.h"

#ifndef AKSRA_RESPONSE_NS
#error "AKSRA_RESPONSE_NS: the namespace of the Response element comes from the build (adapter/CMakeLists.txt)"
#endif

const char *sra_response_ns() { return AKSRA_RESPONSE_NS; }

namespace {

// The length of the UTF-8 character that p begins (2 to 4 bytes): the
// shortest form of a code point up to U+10FFFF that is no surrogate. 0 when
// the bytes are no such character. *allowed: XML allows it (neither U+FFFE
// nor U+FFFF).
int utf8_char(const unsigned char *p, bool *allowed) {
    const unsigned char lead = *p;
    int n;
    uint32_t cp;
    if (lead >= 0xc2 && lead <= 0xdf) {
        n = 2;
        cp = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        n = 3;
        cp = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        n = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    const unsigned char *q = p;
    for (int i = 1; i < n; ++i) {
        ++q;
        if ((*q & 0xc0) != 0x80) return 0;   // also the string's end
        cp = cp << 6 | (*q & 0x3fu);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    *allowed = cp != 0xfffe && cp != 0xffff;
    return n;
}

}  // namespace

std::string xml_esc(const char *s, bool attr) {
    std::string o;
    o.reserve(strlen(s) + 8);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        const unsigned char c = *p;
        switch (c) {
            case '&': o += "&amp;"; continue;
            case '<': o += "&lt;"; continue;
            case '>': o += "&gt;"; continue;
            case '"':
                if (attr)
                    o += "&quot;";
                else
                    o += '"';
                continue;
            default: break;
        }
        if (c < 0x80) {
            o += (c < 0x20 || c == 0x7f) ? '.' : static_cast<char>(c);
            continue;
        }
        bool allowed = false;
        const int n = utf8_char(p, &allowed);
        if (n > 0) {
            if (allowed)
                o.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
            else
                o += '.';
            p += n - 1;
        } else if (c < 0xa0) {
            o += '.';   // a control character of Latin-1
        } else {
            // A byte that begins no UTF-8 character: the Latin-1 character
            // of that number, in UTF-8.
            o += static_cast<char>(0xc0 | c >> 6);
            o += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return o;
}

void sra_xml_t::begin() {
    fputs("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", out_);
    fprintf(out_, "<Response xmlns=\"%s\">\n", xml_esc(sra_response_ns(), true).c_str());
    level_ = 1;
}

void sra_xml_t::end() {
    fputs("</Response>\n", out_);
    out_flush(out_);   // a failure of standard output is named at the end of the run
}

void sra_xml_t::start_tag(const char *name, const sra_attrs_t &attrs, const char *end) {
    fprintf(out_, "%*s<%s", 2 * level_, "", xml_esc(name).c_str());
    for (const sra_attr_t &a : attrs)
        fprintf(out_, " %s=\"%s\"", xml_esc(a.name).c_str(), xml_esc(a.value, true).c_str());
    fprintf(out_, "%s\n", end);
}

void sra_xml_t::open(const char *name, const sra_attrs_t &attrs) {
    start_tag(name, attrs, ">");
    open_.push_back(xml_esc(name));
    ++level_;
}

void sra_xml_t::close() {
    if (open_.empty()) return;
    --level_;
    fprintf(out_, "%*s</%s>\n", 2 * level_, "", open_.back().c_str());
    open_.pop_back();
}

void sra_xml_t::text(const char *name, const std::string &value) {
    const std::string n = xml_esc(name);
    fprintf(out_, "%*s<%s>%s</%s>\n", 2 * level_, "", n.c_str(), xml_esc(value).c_str(), n.c_str());
}

void sra_xml_t::empty(const char *name, const sra_attrs_t &attrs) { start_tag(name, attrs, " />"); }

void sra_xml_t::empty_tight(const char *name, const sra_attrs_t &attrs) { start_tag(name, attrs, "/>"); }

int sra_xml_t::set_level(int level) {
    const int was = level_;
    level_ = level;
    return was;
}

void xml_identity(sra_xml_t &x, const char *wwn) {
    x.open("Identity");
    x.text("Wwn", wwn_text(wwn));
    x.close();
}

void xml_recovery_point(sra_xml_t &x, const char *id, const char *name) {
    x.open("RecoveryPoint", {{"id", id}});
    x.text("Name", name);
    x.text("Time", rp_default_time());
    x.close();
}
