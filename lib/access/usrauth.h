// The authority record of one unit's array user login: the login words that
// every configuration request carries, the user's authority and
// resource-group bitmaps, and the credentials while a login is made. The
// records of all units form one array indexed by unit ID. The first 464
// bytes are also the layout of the user file, so their offsets are fixed.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int USR_AUTH_FILE_SIZE = 464;
constexpr int USR_AUTH_PATH_LEN = 256;
constexpr int USR_AUTH_NAME_LEN = 64;      // user, password, host: at most 63 characters

struct alignas(16) usr_auth_t {
    int32_t serial;                        // 0: array serial; 0 = no record for this unit
    int32_t incarnation;                   // 4: login incarnation (a 16-bit quantity)
    uint16_t handle;                       // 8: login handle; 0 = none
    uint8_t status;                        // 10: 0 authenticated, 1 in progress, other failed
    uint8_t resv11;                        // 11
    uint32_t check;                        // 12: XOR check word of the user file
    char path[USR_AUTH_PATH_LEN];          // 16: the user file's own path, NUL-padded
    uint8_t auth_bitmap[64];               // 272
    uint8_t rsrc_bitmap[128];              // 336: group r is bit 0x80 >> (r % 8) of byte r / 8
    // ---- memory only ----
    char user[USR_AUTH_NAME_LEN];          // 464
    char password[USR_AUTH_NAME_LEN];      // 528: only ever sent scrambled
    char host[USR_AUTH_NAME_LEN];          // 592: sent in plain
    int32_t raidtype;                      // 656
    uint8_t raidver[4];                    // 660: remote-copy and local-copy function levels
    uint8_t vkind;                         // 664: virtual-unit kind
    uint8_t resv665;
    uint16_t rsrc;                         // 666: the unit's resource word
    uint8_t login_data[16];                // 668: the further login bytes (privileges)
    uint8_t preset;                        // 684: login handed over by cmddev_auth_preset;
                                           //      not 0 = a verify also refreshes both bitmaps
};
static_assert(offsetof(usr_auth_t, check) == 12 && offsetof(usr_auth_t, path) == 16 &&
                  offsetof(usr_auth_t, auth_bitmap) == 272 && offsetof(usr_auth_t, rsrc_bitmap) == 336 &&
                  offsetof(usr_auth_t, user) == USR_AUTH_FILE_SIZE,
              "the first 464 bytes of usr_auth_t are the user file");
static_assert(sizeof(usr_auth_t) == 688, "one unit's record is 688 bytes");

// The all-resource-groups byte of a record: whether the user holds every
// resource group, so that a check of an object's group passes without the
// bitmap. The array sends no such byte: a login whose bitmap names all 1024
// groups is not restricted to the bitmap (a group above 1023, which no
// bitmap can name, is the user's too). False for a record without a login.
bool usr_auth_all_groups(const usr_auth_t *a);

// The process's authority table: allocated once on a 16-byte boundary for
// the given number of units (reallocated when it grows), cleared; null when
// no memory. usr_auth_units gives the number of units of a table, 0 for
// anything that is not the process's table.
usr_auth_t *usr_auth_table(int units);
int usr_auth_units(const usr_auth_t *table);
