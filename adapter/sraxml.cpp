// The response's line writer: every line of a response goes through here,
// indented by blanks, with the values it carries escaped.
#include <cstdarg>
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

void xml_line(int indent, const char *text) {
    fprintf(sra_out, "%*s%s\n", indent, "", text);
}

void xml_linef(int indent, const char *fmt, ...) {
    fprintf(sra_out, "%*s", indent, "");
    va_list ap;
    va_start(ap, fmt);
    vfprintf(sra_out, fmt, ap);
    va_end(ap);
    fputc('\n', sra_out);
}

void xml_elem(int indent, const char *tag, const char *value) {
    fprintf(sra_out, "%*s<%s>%s</%s>\n", indent, "", tag, xml_esc(value).c_str(), tag);
}

void xml_identity(int indent, const char *wwn) {
    xml_line(indent, "<Identity>");
    xml_elem(indent + 2, "Wwn", wwn_text(wwn));
    xml_line(indent, "</Identity>");
}

void xml_recovery_point(int indent, const char *id, const char *name) {
    xml_linef(indent, "<RecoveryPoint id=\"%s\">", xml_esc(id, true).c_str());
    xml_elem(indent + 2, "Name", name);
    xml_elem(indent + 2, "Time", rp_default_time());
    xml_line(indent, "</RecoveryPoint>");
}

void xml_begin() {
    fputs("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", sra_out);
    fprintf(sra_out, "<Response xmlns=\"%s\">\n", xml_esc(sra_response_ns(), true).c_str());
}

void xml_end() {
    fputs("</Response>\n", sra_out);
    fflush(sra_out);
}
