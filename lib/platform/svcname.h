// Service names: the one place that asks the services database. The suite's
// sockets are UDP, so a name or port is looked up for UDP first and for any
// protocol after that. Thread-safe; errno is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The port (network byte order) of a service name into *port_net: true, or
// false when the database does not know the name.
bool svc_port_of(const char *name, uint16_t *port_net);

// The service name of a port (network byte order) into buf (cut to size):
// true, or false when the database has no name for it (buf untouched).
bool svc_name_of(uint16_t port_net, char *buf, size_t size);

// The service names of the whole database, read once (one pass over it
// instead of one search per port): what svc_name_of would answer for each
// port, for a reader that names many ports in a row. Read when first asked,
// again after clear(). Not thread-safe: one owner at a time.
class svc_name_table {
public:
    // As svc_name_of, from the table.
    bool name_of(uint16_t port_net, char *buf, size_t size);
    // Forgets the table: the next name_of reads the database again.
    void clear();

private:
    void load();
    bool loaded_ = false;
    // Per port: the first name for UDP, then the first for any protocol
    // (empty for none).
    struct names_t {
        char udp[64] = {};
        char any[64] = {};
    };
    struct entry_t {
        uint16_t port_net;
        names_t names;
    };
    std::vector<entry_t> rows_;   // sorted by port
    const entry_t *find(uint16_t port_net) const;
};
