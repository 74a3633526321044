// The words of the access-control tool and the change it makes to the
// POSIX access list of one node.
//
// The system's permissions become permission bits: A (all) rwx, R r, W w,
// E (execute) x. Allow sets a named-user entry with those bits in place of
// the user's entry; deny sets the user's entry without any bit (POSIX lists
// have no deny entries: that entry decides for the user, while the owner and
// root keep their access); revoke removes the user's entry. The mask entry is
// recomputed.
#pragma once
#include <cstdint>
#include <string>

enum : int { ACL_ALLOW = 0, ACL_DENY = 1, ACL_REVOKE = 2 };
constexpr uint32_t ACL_GENERIC_ALL = 0x10000000, ACL_GENERIC_EXECUTE = 0x20000000, ACL_GENERIC_WRITE = 0x40000000,
                   ACL_GENERIC_READ = 0x80000000;

struct acl_args_t {
    bool has_user = false;
    std::string user;
    int mode = ACL_ALLOW;
    uint32_t mask = ACL_GENERIC_ALL;
};

// Reads one word: true when it is an option ("/A:user", "-D:user",
// "/R:user", "/P:A-R-W-E"), false for an object word.
bool acl_word(const char *word, acl_args_t &a);
// The permission bits (rwx as 4, 2, 1) of a mask.
int acl_perm_bits(uint32_t mask);

// Whether the name is a user of this host.
bool acl_user_known(const std::string &name);

// The step that failed and its code: the read of the list, the change in
// memory (ACL_NO_USER: the name is no user), the write.
enum acl_step_t { ACL_STEP_GET = 0, ACL_STEP_MERGE = 1, ACL_STEP_SET = 2 };
enum : int { ACL_NO_USER = -1 };
// Changes the node's access list: 0, or -1 with the failed step and its
// code (an errno value, or ACL_NO_USER).
int acl_change_node(const char *node, const acl_args_t &a, acl_step_t *step, int *code);
