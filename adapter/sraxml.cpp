// The response writer: every line of a response goes through here, indented
// by its level, with the names and values it carries escaped.
#include <cstring>

#include "sra.h"

#ifndef AKSRA_RESPONSE_NS
#error "AKSRA_RESPONSE_NS: the namespace of the Response element comes from the build (adapter/CMakeLists.txt)"
#endif

const char *sra_response_ns() { return AKSRA_RESPONSE_NS; }

std::string xml_esc(const char *s, bool attr) {
    std::string o;
    o.reserve(strlen(s) + 8);
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"':
                if (attr)
                    o += "&quot;";
                else
                    o += '"';
                break;
            default:
                o += (c < 0x20 || c == 0x7f) ? '.' : static_cast<char>(c);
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
    fflush(out_);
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
