// The manager's start-up log as its starter reads it.
#include "platform/startlog.h"

#include <cctype>
#include <cstring>

#include "platform/klivdg.h"

namespace {

// The words of the suite's messages of failure.
const char *const FAILURE_WORDS[] = {
    "ERROR", "There is not", "cannot", "Cannot", "can't", "failed", "Failed",
    "not ready", "is not a regular file", "too long",
};

// The fields of an error record: seven characters, a colon and a blank.
const char *const RECORD_FIELDS[] = {
    "P.P.   : ", "Model  : ", "Ver&Rev: ", "Release: ", "   Host: ", "EUserId: ", "Process: ", "SysCall: ",
    "LastErr: ", "WSAerr : ", "Errorno: ", "ErrInfo: ", "ErrTime: ", "SrcFile: ", "SrcLine: ",
};

bool starts(const std::string &s, const char *p) { return s.compare(0, strlen(p), p) == 0; }

// "hh:mm:ss-xxxxx-nnnnnnnn- ": the prefix of a line written with one.
bool has_prefix(const std::string &l) {
    if (l.size() < (size_t)LOG_PREFIX_LEN) return false;
    for (int i = 0; i < LOG_PREFIX_LEN; i++) {
        char c = l[i];
        bool ok;
        switch (i) {
        case 2: case 5: ok = c == ':'; break;
        case 8: case 14: case 23: ok = c == '-'; break;
        case 24: ok = c == ' '; break;
        default: ok = isxdigit((unsigned char)c) != 0;
        }
        if (!ok) return false;
    }
    return true;
}

bool record_or_dump(const std::string &l) {
    if (l.find("*** SYSTEM ERROR ***") != std::string::npos || l == "[System Call Error]" ||
        l == "[Generic Call Error]" || starts(l, "[0x") || starts(l, " ---ADDR---"))
        return true;
    for (const char *f : RECORD_FIELDS)
        if (starts(l, f)) return true;
    return false;
}

}  // namespace

std::string startlog_name() { return std::string("klivm_") + get_hostname() + "_log.txt"; }

namespace {

// Calls take(line) for each line of a start-up log, without its line end
// and time prefix, passing over error records and dumps, until take says
// true; that line, or "".
template <class F>
std::string find_line(const std::string &text, F take) {
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        std::string l = text.substr(i, e - i);
        i = e + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (record_or_dump(l)) continue;
        if (has_prefix(l)) l.erase(0, LOG_PREFIX_LEN);
        if (take(l)) return l;
    }
    return "";
}

bool sink_note(const std::string &l) { return l.compare(0, strlen(STARTLOG_SINK_NOTE), STARTLOG_SINK_NOTE) == 0; }

bool claim_note(const std::string &l) {
    return l.compare(0, strlen(STARTLOG_MOVED_NOTE), STARTLOG_MOVED_NOTE) == 0 ||
           l.compare(0, strlen(STARTLOG_TAKEN_NOTE), STARTLOG_TAKEN_NOTE) == 0;
}

bool failure(const std::string &l) {
    if (sink_note(l) || claim_note(l)) return false;
    for (const char *w : FAILURE_WORDS)
        if (l.find(w) != std::string::npos) return true;
    return false;
}

// A failure that names a line of a configuration section ("... KLIVM_DEV:
// line 9"): the cause, before what the block exchanges under it logged.
bool config_line(const std::string &l) {
    const size_t s = l.find("KLIVM_");
    return s != std::string::npos && l.find(": line ", s) != std::string::npos && failure(l);
}

}  // namespace

std::string startlog_first_error(const std::string &text) {
    std::string l = find_line(text, config_line);
    return l.empty() ? find_line(text, failure) : l;
}

std::string startlog_cause_record(const std::string &text) {
    const std::string cause = startlog_first_error(text);
    if (cause.empty()) return "";
    bool after = false;   // past the cause's line
    std::string call, err, info;
    for (size_t i = 0; i < text.size();) {
        size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        std::string l = text.substr(i, e - i);
        i = e + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!after) {
            if (record_or_dump(l)) continue;
            if (has_prefix(l)) l.erase(0, LOG_PREFIX_LEN);
            after = l == cause;
            continue;
        }
        if (l.empty()) continue;   // the blank lines between a record's parts
        if (!record_or_dump(l)) break;
        if (starts(l, "SysCall: ")) {
            call = l.substr(9);
            info.clear();
        } else if (starts(l, "LastErr: ") || starts(l, "WSAerr : ") || starts(l, "Errorno: ")) {
            // "<number> (<text>)", the socket line "<number>(0x...) (<text>)"
            const size_t open = l.rfind(" ("), close = l.rfind(')');
            if (open != std::string::npos && close != std::string::npos && close > open + 2)
                err = l.substr(open + 2, close - open - 2);
        } else if (starts(l, "ErrInfo: ") && !call.empty() && info.empty()) {
            info = l.substr(9);
        }
    }
    if (call.empty()) return "";
    std::string line = call;
    if (!err.empty()) line += ": " + err;
    if (!info.empty()) line += ": " + info;
    return line;
}

std::string startlog_sink_note(const std::string &text) { return find_line(text, sink_note); }

std::vector<std::string> startlog_claim_notes(const std::string &text) {
    std::vector<std::string> notes;
    find_line(text, [&](const std::string &l) {
        if (claim_note(l)) notes.push_back(l);
        return false;
    });
    return notes;
}
