// The request reader: the request's lines as words drive one state machine
// that knows the request's elements and fills the request record. No XML
// library: a value is the words up to the line's closing word ("/" and the
// line's first word), joined by single blanks; an attribute value is one
// word. Entity references are decoded once a value has been read.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sra.h"

namespace {

enum state_t {
    ST_OUTSIDE, ST_COMMAND, ST_SKIP, ST_TEXT, ST_ATTRIBUTE, ST_CONNECTIONS, ST_CONNECTION,
    ST_TARGET_GROUPS, ST_CONSISTENCY_GROUPS, ST_TARGET_DEVICES, ST_SOURCE_DEVICES,
    ST_TARGET_GROUP, ST_CONSISTENCY_GROUP, ST_TARGET_DEVICE, ST_SOURCE_DEVICE,
};

struct reader_t {
    sra_req_t *req;
    state_t state = ST_OUTSIDE;
    state_t ret = ST_OUTSIDE;     // where a value returns to
    state_t skipped = ST_OUTSIDE; // the state an AccessGroups section interrupted
    char *target = nullptr;       // the field a value is read into
    int len = 0;
    const char *closing = "";     // this line's closing word
    const char *prev = "";        // the word before this one
    int skip_words = 0;           // words of the Address element to pass over
    bool flag_pending = false;    // isolationRequired= / syncSource= seen on this line
    int32_t error = 0;            // SRA_RC_REQ_NOMEM or SRA_RC_REQ_LENGTH
    int over = 0;                 // words dropped for the length of their value
    int entries = 0;              // connections, groups and devices made
    int entries_over = 0;         // those past SRA_MAX_ENTRIES, not made
};

inline bool eq(const char *a, const char *b) { return strcmp(a, b) == 0; }

// A word dropped for the length of its value (or a device key too long): the
// first one is logged, cut, the others only counted, since one line of a
// hundred megabytes is fifty thousand words.
constexpr int OVER_SHOWN = 64;   // characters of the dropped word that the line shows

void length_over(const sra_ctx_t &cx, reader_t &r, const char *w) {
    r.error = SRA_RC_REQ_LENGTH;
    if (r.over++ > 0) return;
    if (strlen(w) > static_cast<size_t>(OVER_SHOWN))
        sra_logf(cx, SRA_ERR, "[command_main] : XML length over -> [%.*s...].", OVER_SHOWN, w);
    else
        sra_logf(cx, SRA_ERR, "[command_main] : XML length over -> [%s].", w);
}

void begin_value(reader_t &r, char *field, state_t next) {
    r.target = field;
    r.len = 0;
    field[0] = '\0';
    r.state = next;
}

// One word of a value: the closing word ends it; other words are appended
// with a blank while the field keeps below 1040 bytes.
void value_word(const sra_ctx_t &cx, reader_t &r, const char *w) {
    if (eq(w, r.closing)) {
        if (r.len > 0 && r.target[r.len - 1] == ' ') r.target[--r.len] = '\0';
        r.state = r.ret;
        return;
    }
    size_t n = strlen(w);
    if (r.len + n + 1 < static_cast<size_t>(SRA_TEXT)) {
        memcpy(r.target + r.len, w, n);
        r.len += static_cast<int>(n);
        r.target[r.len++] = ' ';
        r.target[r.len] = '\0';
    } else {
        length_over(cx, r, w);
    }
}

void end_attribute(reader_t &r) {
    if (r.len > 0 && r.target[r.len - 1] == ' ') r.target[--r.len] = '\0';
    r.state = r.ret;
}

void open_hostlog(sra_ctx_t &cx, reader_t &r) {
    if (!cx.use_hostlog || cx.hostlog_tried || !r.req->log_directory[0]) return;
    cx.hostlog_tried = 1;
    std::string dir = r.req->log_directory;
    char buf[SRA_TEXT];
    snprintf(buf, sizeof buf, "%s", dir.c_str());
    sra_decode_entities(buf);
    std::string path = std::string(buf) + "/aksra.log";
    // A log path of 320 bytes or more opens nothing.
    if (path.size() >= 320) return;
    // A folder another user controls, a link or FIFO at the name: the run
    // ends with 1307 once the request is read.
    if (sra_open_log(cx, path.c_str(), false) < 0) cx.hostlog_refused = true;
}

// A new element at the end of list; null (the run's error SRA_RC_REQ_NOMEM)
// when memory is exhausted, or when the request holds SRA_MAX_ENTRIES
// already: the first one past them is logged, the others only counted.
template <class T>
T *new_element(const sra_ctx_t &cx, reader_t &r, sra_list_t<T> &list) {
    if (r.entries >= SRA_MAX_ENTRIES) {
        r.error = SRA_RC_REQ_NOMEM;
        if (r.entries_over++ == 0)
            sra_logf(cx, SRA_ERR,
                     "[command_main] : XML entries over -> more than %d connections, groups and devices in the "
                     "request; the request is not run.",
                     SRA_MAX_ENTRIES);
        return nullptr;
    }
    T *e = sra_append(list);
    if (!e) {
        sra_logsys(cx, "command_main", "malloc", errno ? errno : ENOMEM);
        r.error = SRA_RC_REQ_NOMEM;
        return nullptr;
    }
    ++r.entries;
    return e;
}

void finish_conn(const sra_ctx_t &cx, reader_t &r) {
    sra_req_t *q = r.req;
    sra_conn_t *c = new_element(cx, r, q->conns);
    if (!c) return;
    memcpy(c->id, q->conn_id, SRA_TEXT);
    memcpy(c->address, q->conn_address, SRA_TEXT);
    memcpy(c->username, q->conn_username, SRA_TEXT);
    memcpy(c->password, q->conn_password, SRA_TEXT);
    sra_decode_entities(c->id);
    sra_decode_entities(c->address);
    sra_decode_entities(c->username);
    sra_decode_entities(c->password);
}

void clear_element(sra_req_t *q) {
    q->cur_key[0] = '\0';
    q->cur_sync_id[0] = '\0';
    q->cur_flag = 0;
}

void finish_group(const sra_ctx_t &cx, reader_t &r) {
    sra_req_t *q = r.req;
    sra_group_t *g = new_element(cx, r, q->groups);
    if (g) {
        memcpy(g->key, q->cur_key, SRA_TEXT);
        memcpy(g->sync_id, q->cur_sync_id, SRA_TEXT);
        sra_decode_entities(g->key);
        sra_decode_entities(g->sync_id);
        g->isolation = q->cur_flag;
    }
    r.state = r.state == ST_TARGET_GROUP ? ST_TARGET_GROUPS : ST_CONSISTENCY_GROUPS;
}

void finish_device(const sra_ctx_t &cx, reader_t &r) {
    sra_req_t *q = r.req;
    state_t list = r.state == ST_TARGET_DEVICE ? ST_TARGET_DEVICES : ST_SOURCE_DEVICES;
    r.state = list;
    if (strlen(q->cur_key) >= static_cast<size_t>(SRA_KEYLEN)) {
        // The device key holds at most 63 characters.
        length_over(cx, r, q->cur_key);
        return;
    }
    sra_dev_t *d = new_element(cx, r, q->devices);
    if (!d) return;
    memcpy(d->key, q->cur_key, strlen(q->cur_key) + 1);
    memcpy(d->sync_id, q->cur_sync_id, strlen(q->cur_sync_id) + 1);
    sra_decode_entities(d->key);
    sra_decode_entities(d->sync_id);
    d->isolation = q->cur_flag;
}

// A word in one of the four element states.
void element_word(sra_ctx_t &cx, reader_t &r, const char *w) {
    sra_req_t *q = r.req;
    const bool group = r.state == ST_TARGET_GROUP || r.state == ST_CONSISTENCY_GROUP;
    const bool key_id = r.state == ST_CONSISTENCY_GROUP || r.state == ST_SOURCE_DEVICE;
    if (r.flag_pending) {
        r.flag_pending = false;
        if (eq(w, "true")) {
            q->cur_flag = 1;
            return;
        }
    }
    r.target = nullptr;
    r.len = 0;
    r.ret = r.state;
    if (eq(w, "key=") || (key_id && eq(w, "id="))) {
        begin_value(r, q->cur_key, ST_ATTRIBUTE);
    } else if (eq(w, "syncId=") || (!key_id && eq(w, "id="))) {
        begin_value(r, q->cur_sync_id, ST_ATTRIBUTE);
    } else if (eq(w, "isolationRequired=") || eq(w, "syncSource=")) {
        r.flag_pending = true;
    } else if (w[0] == '/' || (group && (eq(w, "TargetDevices") || eq(w, "SourceDevices") || eq(w, "Devices")))) {
        if (group)
            finish_group(cx, r);
        else
            finish_device(cx, r);
    }
}

void command_word(sra_ctx_t &cx, reader_t &r, const char *w) {
    sra_req_t *q = r.req;
    r.target = nullptr;
    r.len = 0;
    r.ret = ST_COMMAND;
    open_hostlog(cx, r);
    static const struct {
        const char *word;
        size_t off;
    } texts[] = {
        {"Name", offsetof(sra_req_t, name)},
        {"OutputFile", offsetof(sra_req_t, output_file)},
        {"StatusFile", offsetof(sra_req_t, status_file)},
        {"LogLevel", offsetof(sra_req_t, log_level)},
        {"LogDirectory", offsetof(sra_req_t, log_directory)},
        {"ArrayId", offsetof(sra_req_t, array_id)},
        {"PeerArrayId", offsetof(sra_req_t, peer_array_id)},
    };
    for (auto &t : texts)
        if (eq(w, t.word)) {
            begin_value(r, reinterpret_cast<char *>(q) + t.off, ST_TEXT);
            return;
        }
    if (eq(w, "Connections")) {
        r.state = ST_CONNECTIONS;
    } else if (eq(w, "TargetGroups")) {
        q->group_kind = SRA_TARGET_GROUPS;
        r.state = ST_TARGET_GROUPS;
    } else if (eq(w, "ConsistencyGroups")) {
        q->group_kind = SRA_CONSISTENCY_GROUPS;
        r.state = ST_CONSISTENCY_GROUPS;
    } else if (eq(w, "TargetDevices")) {
        q->device_kind = SRA_TARGET_DEVICES;
        r.state = ST_TARGET_DEVICES;
    } else if (eq(w, "SourceDevices") || eq(w, "Devices")) {
        q->device_kind = SRA_SOURCE_DEVICES;
        r.state = ST_SOURCE_DEVICES;
    } else if (eq(w, "/Command")) {
        r.state = ST_OUTSIDE;
    }
}

void connection_word(sra_ctx_t &cx, reader_t &r, const char *w) {
    sra_req_t *q = r.req;
    r.target = nullptr;
    r.len = 0;
    r.ret = ST_CONNECTION;
    if (eq(w, "id=") && eq(r.prev, "Connection")) {
        begin_value(r, q->conn_id, ST_ATTRIBUTE);
    } else if (eq(w, "Address")) {
        // The address element's own attribute and its value come first.
        r.skip_words = 2;
        begin_value(r, q->conn_address, ST_TEXT);
    } else if (eq(w, "Username")) {
        begin_value(r, q->conn_username, ST_TEXT);
    } else if (eq(w, "Password")) {
        begin_value(r, q->conn_password, ST_TEXT);
    } else if (eq(w, "/Connection")) {
        finish_conn(cx, r);
        r.state = ST_CONNECTIONS;
    }
}

void word(sra_ctx_t &cx, reader_t &r, const char *w) {
    sra_req_t *q = r.req;
    if (r.state != ST_SKIP && eq(w, "AccessGroups")) {
        r.skipped = r.state;
        r.state = ST_SKIP;
        return;
    }
    switch (r.state) {
        case ST_SKIP:
            if (eq(w, "/AccessGroups")) r.state = r.skipped;
            break;
        case ST_OUTSIDE:
            if (eq(w, "Command")) r.state = ST_COMMAND;
            break;
        case ST_COMMAND:
            command_word(cx, r, w);
            break;
        case ST_TEXT:
            if (r.skip_words > 0) {
                --r.skip_words;
                break;
            }
            value_word(cx, r, w);
            break;
        case ST_ATTRIBUTE:
            value_word(cx, r, w);
            if (r.state == ST_ATTRIBUTE) end_attribute(r);
            break;
        case ST_CONNECTIONS:
            if (eq(w, "Connection")) {
                q->conn_id[0] = q->conn_address[0] = q->conn_username[0] = q->conn_password[0] = '\0';
                r.state = ST_CONNECTION;
            } else if (eq(w, "/Connections")) {
                r.state = ST_COMMAND;
            }
            break;
        case ST_CONNECTION:
            connection_word(cx, r, w);
            break;
        case ST_TARGET_GROUPS:
        case ST_CONSISTENCY_GROUPS: {
            const bool tg = r.state == ST_TARGET_GROUPS;
            if (eq(w, tg ? "TargetGroup" : "ConsistencyGroup")) {
                clear_element(q);
                r.state = tg ? ST_TARGET_GROUP : ST_CONSISTENCY_GROUP;
            } else if (eq(w, tg ? "/TargetGroups" : "/ConsistencyGroups")) {
                r.state = ST_COMMAND;
            }
            break;
        }
        case ST_TARGET_DEVICES:
            if (eq(w, "TargetDevice")) {
                clear_element(q);
                r.state = ST_TARGET_DEVICE;
            } else if (eq(w, "/TargetDevices")) {
                r.state = ST_COMMAND;
            }
            break;
        case ST_SOURCE_DEVICES:
            if (eq(w, "SourceDevice") || eq(w, "Device")) {
                clear_element(q);
                r.state = ST_SOURCE_DEVICE;
            } else if (eq(w, "/SourceDevices") || eq(w, "/Devices")) {
                r.state = ST_COMMAND;
            }
            break;
        case ST_TARGET_GROUP:
        case ST_CONSISTENCY_GROUP:
        case ST_TARGET_DEVICE:
        case ST_SOURCE_DEVICE:
            element_word(cx, r, w);
            break;
    }
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void sra_decode_entities(char *s) {
    static const struct {
        const char *name;
        char c;
    } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    char *o = s;
    for (const char *p = s; *p;) {
        if (*p == '&') {
            bool done = false;
            for (auto &n : named) {
                size_t k = strlen(n.name);
                if (strncmp(p + 1, n.name, k) == 0) {
                    *o++ = n.c;
                    p += 1 + k;
                    done = true;
                    break;
                }
            }
            if (!done && p[1] == '#') {
                // &#N; or &#xH; of a printable ASCII character.
                const char *q = p + 2;
                bool hex = *q == 'x' || *q == 'X';
                if (hex) ++q;
                long v = 0;
                int digits = 0;
                for (; *q && *q != ';' && digits < 8; ++q, ++digits) {
                    int d = hex ? hexval(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
                    if (d < 0) break;
                    v = v * (hex ? 16 : 10) + d;
                }
                if (*q == ';' && digits > 0 && v >= 0x20 && v <= 0x7e) {
                    *o++ = static_cast<char>(v);
                    p = q + 1;
                    done = true;
                }
            }
            if (done) continue;
        }
        *o++ = *p++;
    }
    *o = '\0';
}

int32_t sra_read_request(sra_ctx_t &cx, sra_src_t &src, const char *tag, sra_req_t *req, bool prompt) {
    reader_t r;
    r.req = req;
    static sra_words_t wl;
    std::string prev_keep;
    while (read_line_words(src, tag, &wl)) {
        if (wl.count < 2) continue;
        if (prompt && r.state == ST_OUTSIDE && eq(wl.word[1], "quit_XML")) break;
        std::string closing = std::string("/") + wl.word[1];
        r.closing = closing.c_str();
        r.flag_pending = false;
        for (int i = 1; i < wl.count; ++i) {
            word(cx, r, wl.word[i]);
            r.prev = wl.word[i];
        }
        // The word before the next line's first one.
        prev_keep = wl.word[wl.count - 1];
        r.prev = prev_keep.c_str();
    }
    if (r.over > 1) sra_logf(cx, SRA_ERR, "[command_main] : XML length over -> %d words dropped in all.", r.over);
    if (r.entries_over > 0)
        sra_logf(cx, SRA_ERR, "[command_main] : XML entries over -> %d entries past the first %d dropped in all.",
                 r.entries_over, SRA_MAX_ENTRIES);
    for (char *f : {req->name, req->output_file, req->status_file, req->log_directory, req->log_level,
                    req->array_id, req->peer_array_id})
        sra_decode_entities(f);
    return r.error;
}
