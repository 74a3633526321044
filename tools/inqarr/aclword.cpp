// Words and access-list changes of the access-control tool (see aclword.h).
#include "aclword.h"

#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Owns the list for one acl_change_node call, so each early return frees it. The calls that may
// reallocate the list take the address of acl, so the destructor frees the current one.
struct acl_holder_t {
    acl_t acl = nullptr;
    ~acl_holder_t() {
        if (acl) acl_free(acl);
    }
};

// The named-user entry of uid, or false.
bool find_user(acl_t acl, uid_t uid, acl_entry_t *out) {
    acl_entry_t e;
    // acl_get_entry gives 1 for an entry, 0 at the end and -1 on error; the last two both end the
    // search as not found.
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &e) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(e, &tag) != 0 || tag != ACL_USER) continue;
        // The qualifier is an allocated copy of the uid, so it is freed before the result of the
        // comparison is acted on.
        void *q = acl_get_qualifier(e);
        if (!q) continue;
        bool same = *static_cast<uid_t *>(q) == uid;
        acl_free(q);
        if (same) {
            *out = e;
            return true;
        }
    }
    return false;
}

bool user_id(const std::string &name, uid_t *uid) {
    long n = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf((size_t)(n > 0 ? n : 16384));
    passwd pw, *res = nullptr;
    // An unknown name can return 0 with a null res, so both are tested.
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res) return false;
    *uid = res->pw_uid;
    return true;
}

}  // namespace

bool acl_user_known(const std::string &name) {
    uid_t uid;
    return user_id(name, &uid);
}

bool acl_word(const char *w, acl_args_t &a) {
    // The tests run left to right and stop at the terminator: "/A" fails at w[2] with nothing read
    // past it.
    if ((w[0] != '-' && w[0] != '/') || !w[1] || w[2] != ':') return false;
    switch (w[1]) {
    case 'A':
    case 'D':
    case 'R':
        a.has_user = true;
        a.user = w + 3;
        a.mode = w[1] == 'A' ? ACL_ALLOW : w[1] == 'D' ? ACL_DENY : ACL_REVOKE;
        return true;
    case 'P':
        // A given list replaces the default: "R-W" gives 0x80000000 | 0x40000000 = 0xC0000000. An
        // unknown letter or an empty list leaves 0, which aclchange answers with its usage.
        a.mask = 0;
        for (const char *p = w + 3; *p; p++) {
            if (*p == '-' || *p == ':') continue;
            uint32_t bit = *p == 'A' ? ACL_GENERIC_ALL : *p == 'R' ? ACL_GENERIC_READ : *p == 'W' ? ACL_GENERIC_WRITE
                         : *p == 'E' ? ACL_GENERIC_EXECUTE : 0;
            if (!bit) {
                a.mask = 0;
                break;
            }
            a.mask |= bit;
        }
        return true;
    default:
        return false;
    }
}

int acl_perm_bits(uint32_t mask) {
    int bits = 0;
    if (mask & (ACL_GENERIC_ALL | ACL_GENERIC_READ)) bits |= 4;
    if (mask & (ACL_GENERIC_ALL | ACL_GENERIC_WRITE)) bits |= 2;
    if (mask & (ACL_GENERIC_ALL | ACL_GENERIC_EXECUTE)) bits |= 1;
    return bits;
}

int acl_change_node(const char *node, const acl_args_t &a, acl_step_t *step, int *code) {
    // errno is passed by value, so it is read before the holder's destructor can change it.
    auto fail = [&](acl_step_t s, int c) {
        *step = s;
        *code = c;
        return -1;
    };
    acl_holder_t h;
    h.acl = acl_get_file(node, ACL_TYPE_ACCESS);
    if (!h.acl) return fail(ACL_STEP_GET, errno);
    uid_t uid;
    if (!user_id(a.user, &uid)) return fail(ACL_STEP_MERGE, ACL_NO_USER);
    acl_entry_t e;
    bool have = find_user(h.acl, uid, &e);
    if (a.mode == ACL_REVOKE) {
        // Revoking an entry that is not there is no failure; the list is still recomputed and
        // written.
        if (have && acl_delete_entry(h.acl, e) != 0) return fail(ACL_STEP_MERGE, errno);
    } else {
        if (!have && (acl_create_entry(&h.acl, &e) != 0 || acl_set_tag_type(e, ACL_USER) != 0 ||
                      acl_set_qualifier(e, &uid) != 0))
            return fail(ACL_STEP_MERGE, errno);
        acl_permset_t ps;
        // An existing entry is reused, so its old bits are cleared first; otherwise allowing R
        // after W would leave both.
        if (acl_get_permset(e, &ps) != 0 || acl_clear_perms(ps) != 0) return fail(ACL_STEP_MERGE, errno);
        int bits = a.mode == ACL_ALLOW ? acl_perm_bits(a.mask) : 0;
        if (((bits & 4) && acl_add_perm(ps, ACL_READ) != 0) || ((bits & 2) && acl_add_perm(ps, ACL_WRITE) != 0) ||
            ((bits & 1) && acl_add_perm(ps, ACL_EXECUTE) != 0) || acl_set_permset(e, ps) != 0)
            return fail(ACL_STEP_MERGE, errno);
    }
    // POSIX requires a mask entry once a named user is present, so this comes before acl_valid and
    // the write.
    if (acl_calc_mask(&h.acl) != 0) return fail(ACL_STEP_MERGE, errno);
    if (acl_valid(h.acl) != 0) return fail(ACL_STEP_MERGE, EINVAL);
    if (acl_set_file(node, ACL_TYPE_ACCESS, h.acl) != 0) return fail(ACL_STEP_SET, errno);
    return 0;
}
