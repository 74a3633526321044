// Raw local requests to a running manager, one per run, printing every reply:
//   mgrreq cmd OPCODE [ldev=N] [unit=N] [flags=N] [dev=NAME] [group=NAME] [slpr=N] [port=N] [targ=N] [lun=N]
//          one L_CMD block; per reply "rc=R mark=M ldev=L verdict=V serial=S
//          tc=T mv=M u240=A,B,C b69=X"
//   mgrreq rdcfg GROUP [DEV]   one L_RDCFG; per row "rc=R sel=S mark=M dev=D serial=S
//          port=P ldev=L fctbl=F unit=U flags=X"
//   mgrreq qry2                one L_QRY2; "rc=R"
//   mgrreq raw TYPE SIZE       a zero body of SIZE - 128 bytes; "rc=R"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivpprc.h"
#include "platform/byteorder.h"
#include "manager/klivmc.h"
#include "manager/rdcfgmsg.h"
#include "manager/reqframe.h"

namespace {

long num(const std::string &v) { return strtol(v.c_str(), nullptr, 0); }

void put_text(char *field, const std::string &v) {
    memset(field, 0, FRAME_NAME_LEN);
    memcpy(field, v.data(), v.size() < FRAME_NAME_LEN ? v.size() : FRAME_NAME_LEN);
}

void print_cmd(int rc, const lcmd_block_t &m) {
    const pprc_cmd_t &c = m.ctx;
    printf("rc=%d mark=%d ldev=%d verdict=%d serial=%d tc=%d mv=%d u240=%d,%d,%d b69=%u\n", rc, frame_get_mark(&c),
           c.ldev, c.regbyte, c.serial, wire_bytes(c.blk.b)[434], wire_bytes(c.blk.b)[435], c.maxkliv, c.maxlrep, c.raidtype,
           bo::get_be32(wire_bytes(c.blk.b) + 69));
}

int cmd(int argc, char **argv) {
    lcmd_block_t m{};
    m.ctx.opcode = (uint8_t)num(argv[2]);
    m.ctx.serial = -1;
    for (int i = 3; i < argc; i++) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        std::string k = a.substr(0, eq), v = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (k == "ldev") m.ctx.ldev = (uint16_t)num(v);
        else if (k == "unit") m.ctx.unit = (int32_t)num(v);
        else if (k == "flags") m.ctx.flags = (uint8_t)num(v);
        else if (k == "slpr") m.ctx.slpr = (uint8_t)num(v);
        else if (k == "port") m.ctx.port = (int32_t)num(v);
        else if (k == "targ") m.ctx.targ = (int32_t)num(v);
        else if (k == "lun") m.ctx.lun = (int32_t)num(v);
        else if (k == "dev") put_text(m.ctx.devname, v);
        else if (k == "group") put_text(m.group, v);
    }
    int rc = cm_sndrcv(&m, 0, L_CMD, LCMD_SIZE, &m);
    print_cmd(rc, m);
    while (rc != -1 && frame_get_mark(&m.ctx) != END_CFG) {
        rc = cm_rcv(L_CMD, &m, LCMD_SIZE);
        print_cmd(rc, m);
    }
    return 0;
}

void print_row(int rc, const rdcfg_msg_t &m) {
    printf("rc=%d sel=%d mark=%d dev=%.32s serial=%d port=%d ldev=%d fctbl=%d unit=%d flags=%d\n", rc, m.hdr.sel,
           m.mark, m.devname, m.serial, m.port, m.ldev, m.fctbl, m.unitid, m.flags);
}

int rdcfg(int argc, char **argv) {
    rdcfg_msg_t m{};
    put_text(m.group, argv[2]);
    if (argc > 3) put_text(m.devname, argv[3]);
    int rc = cm_sndrcv(&m, 0, L_RDCFG, RDCFG_SIZE, &m);
    print_row(rc, m);
    while (rc != -1 && m.mark != END_CFG) {
        rc = cm_rcv(L_RDCFG, &m, RDCFG_SIZE);
        print_row(rc, m);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    std::string w = argv[1];
    if (cm_open() != 0) {
        printf("ATTACHFAIL\n");
        return 1;
    }
    int r = 2;
    if (w == "cmd" && argc >= 3) r = cmd(argc, argv);
    if (w == "rdcfg" && argc >= 3) r = rdcfg(argc, argv);
    if (w == "qry2") {
        alignas(8) unsigned char m[QRY2_SIZE] = {};
        printf("rc=%d\n", cm_sndrcv(m, 7, L_QRY2, QRY2_SIZE, m));
        r = 0;
    }
    if (w == "raw" && argc == 4) {
        alignas(8) unsigned char m[CM_MSG_MAX] = {};
        int size = atoi(argv[3]);
        printf("rc=%d\n", cm_sndrcv(m, 0, atoi(argv[2]), size, m));
        r = 0;
    }
    fflush(stdout);
    cm_close();
    return r;
}
