// Port names: "CL<cluster>-<letter>[unit][-<host group>]" and port numbers
// (cluster * 16 + letter index, plus (host group + 1) * 10000).
#pragma once

// The port number of a name, or -1 when the name is malformed.
int portname_to_no(const char *name);
// The name of a port number with a unit number (0: none), in a static buffer
// that the next call overwrites; NULL when the port index is outside 0..255
// or the text would not fit.
const char *portno_to_name(int portno, int unit);
// The halves: a name without host group, and a port index.
int portname_base_to_no(const char *name);
const char *portno_to_basename(int index);
