// Fuzz target: what the simulator reads from outside. The first byte chooses
// the reader, the rest is its input: a device-socket request frame (taken
// apart as the server does; a host request names the host of later ones; the
// host tree, volume operations and attribute files), an
// IP door datagram (answered by a model of two arrays), a scenario text, or a
// control line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ipfront.h"
#include "registry.h"
#include "server.h"
#include "wire.h"

namespace {

const char kScenario[] =
    "array 64015\nport 0 alpa=0xef\nldev 0x1ff cmddev\nldev 0x100\nlun 0x1ff 0 0 0\nlun 0x100 0 0 1\n"
    "altpair 0x100 777001 0x10\nvolume 0x100 guard=1 wwn=0102030405060708 ext=1 extvol=420123:0x7f\n"
    "rsgroup port 0 3\nrsgroup hg 2 0 4\nvolume 0x1ff read=1 read=+2 hit=+1\npair 0x100 420123 0x7f rate=42 mwx=1 qm=3\n"
    "array 420123\nfamily WB\ngen 7\nmixport 1\nport 2\nldev 0x7f cmddev\nlun 0x7f 2 0 0 hg=0\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> in(data + 1, data + size);
    static sim::Sim s;
    static bool once = [] {
        std::string err;
        return sim::parse_scenario(kScenario, s.model, err);
    }();
    (void)once;
    switch (data[0] % 4) {
    case 0: {
        if (in.size() < sim::wire::kHeader || sim::wire::request_length(in.data()) != in.size()) return 0;
        sim::IoRequest r;
        std::string dev;
        static std::string host;   // named by a host request, as a connection keeps it
        if (sim::wire::request_kind(in) == sim::wire::KindHost && sim::wire::decode_host(in, dev)) host = dev;
        if (sim::wire::request_kind(in) == sim::wire::KindIo && sim::wire::decode_io(in, r)) s.io(r, host);
        if (sim::wire::request_kind(in) == sim::wire::KindOpen && sim::wire::decode_open(in, dev))
            s.open(dev, sim::wire::open_flags(in) & sim::wire::kOpenExclusive);
        if (sim::KindServe serve = sim::registry().kind(sim::wire::request_kind(in))) serve(s, in);   // host tree, volume operations
        break;
    }
    case 1: {
        static sim::IpFront door;
        door.handle(s, in.data(), in.size(), "fuzz", 0);
        break;
    }
    case 2: {
        sim::Model m;
        std::string err;
        sim::parse_scenario(std::string(in.begin(), in.end()), m, err);
        break;
    }
    case 3: {
        std::string line(in.begin(), in.end()), reply;
        bool quit = false;
        // Lines that touch files or the process are left out.
        if (line.rfind("load", 0) == 0 || line.rfind("save", 0) == 0 || line.rfind("log", 0) == 0 ||
            line.rfind("blocks", 0) == 0)
            return 0;
        sim::control(s, line, "", reply, quit);
        break;
    }
    }
    s.log.clear();
    if (s.faults.size() > 64) s.faults.clear();
    // Volumes keep what is written to them: a fresh model now and then.
    static unsigned runs = 0;
    if (++runs % 4096 == 0) {
        std::string err;
        sim::parse_scenario(kScenario, s.model, err);
    }
    return 0;
}
