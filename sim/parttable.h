// The partition tables a simulated disk's blocks hold, read as a host's
// kernel reads them when it is asked to re-read a disk's partitions: the MBR
// with the EBR chain of its extended partition, or a GPT (behind its
// protective MBR, header and entries checked by their CRC32, the backup
// header when the primary one is damaged). Written from the disk's side with
// its own field names; the host's tool writes these tables with its own
// codec, so a wrong offset on either side shows in the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace sim {

// Partitions numbered as the host numbers them: MBR primaries 1..4 by their
// slot, logical partitions from 5 in chain order, GPT entries by their place
// (from 1); at most 128. Empty when the blocks hold no table.
std::vector<HostPart> read_partitions(const std::string &dev, const Ldev &l);

// CRC-32 (IEEE 802.3, as GPT uses it).
uint32_t crc32_ieee(const uint8_t *p, size_t n);

}  // namespace sim
