// Service names: the one place that asks the services database. The suite's
// sockets are UDP, so a name or port is looked up for UDP first and for any
// protocol after that. Thread-safe; errno is kept.
#pragma once
#include <cstddef>
#include <cstdint>

// The port (network byte order) of a service name into *port_net: true, or
// false when the database does not know the name.
bool svc_port_of(const char *name, uint16_t *port_net);

// The service name of a port (network byte order) into buf (cut to size):
// true, or false when the database has no name for it (buf untouched).
bool svc_name_of(uint16_t port_net, char *buf, size_t size);
