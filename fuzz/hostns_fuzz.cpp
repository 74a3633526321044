// The readers of the host's namespace, fed as files: the input is split at
// NUL bytes into a mountinfo text and the values of sysfs attributes (the
// partition number and device numbers of a disk's partitions, a dm device's
// number) in a fixture tree that the reader then reads.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "platform/hostdev.h"
#include "platform/hostns.h"

namespace {

std::string g_root;

void put(const std::string &rel, const std::string &text) {
    std::ofstream(g_root + "/" + rel, std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    char t[] = "/tmp/hostns-fuzz-XXXXXX";
    g_root = mkdtemp(t);
    for (const char *d : {"/sys", "/sys/class", "/sys/class/scsi_device", "/sys/class/scsi_device/0:0:0:0",
                          "/sys/class/scsi_device/0:0:0:0/device", "/sys/class/scsi_device/0:0:0:0/device/block",
                          "/sys/class/scsi_device/0:0:0:0/device/block/sdz", "/sys/class/block", "/sys/class/block/sdz",
                          "/sys/class/block/sdz/sdz1", "/sys/block", "/sys/block/dm-3", "/sys/block/dm-3/slaves",
                          "/sys/block/dm-3/slaves/sdz1", "/sys/dev", "/sys/dev/block", "/sys/dev/block/8:1",
                          "/proc", "/proc/self"})
        mkdir((g_root + d).c_str(), 0755);
    put("sys/class/scsi_device/0:0:0:0/device/type", "0\n");
    hostdev_set_roots((g_root + "/sys").c_str(), (g_root + "/proc").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts(5);
    size_t k = 0;
    for (size_t i = 0; i < size && k < parts.size(); i++) {
        if (data[i] == 0) {
            k++;
            continue;
        }
        parts[k] += (char)data[i];
    }
    put("proc/self/mountinfo", parts[0]);
    put("sys/class/block/sdz/dev", parts[1]);
    put("sys/class/block/sdz/sdz1/partition", parts[2]);
    put("sys/class/block/sdz/sdz1/dev", parts[3]);
    put("sys/block/dm-3/dev", parts[4]);
    hostdev_rescan();
    std::vector<hn_obj_t> objs;
    std::vector<hn_mount_t> mounts;
    hn_read_host(objs, mounts);
    hn_parse_mountinfo(parts[0]);
    return 0;
}
