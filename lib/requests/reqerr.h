// Result codes of the request libraries (negative values of the error
// name table; a command's exit code is the low eight bits).
#pragma once

constexpr int EX_REQARG = -2;     // a required argument is missing
constexpr int EX_INVARG = -3;     // an argument outside its range
constexpr int EX_ERANGE = -12;    // a block check without a block size
constexpr int EX_INVCMD = -16;    // the array offers no CTG IDs (largest 0) or no CTG ID bitmap
constexpr int EX_ENQVOL = -20;    // volume-type flags differ within the group
constexpr int EX_ENOCTG = -39;    // no CTG ID free, or a given one in use on one array only
constexpr int EX_EXTCTG = -40;    // the group crosses arrays; CTQM modes of the two sides differ
constexpr int EX_ENXCTG = -41;    // every CTG ID of a remote-copy array in use
constexpr int EX_ENQCTG = -42;    // CTG ID differs within the group or from the given one
constexpr int EX_EPRORT = -48;    // a guarding flag under retention would be cleared
constexpr int EX_EPPERM = -53;    // the primary array does not know virtual LDEVs
// The configuration requests (the resource-group refusal, -55, is
// manager/rdevt.h's EX_EGPERM).
constexpr int EX_OPTINV = -8;     // a request called for what it does not serve; a reply that contradicts itself
constexpr int EX_ENOMEM = -11;    // no memory for a list
constexpr int EX_ENOSUP = -46;    // the array or the user's login lacks the facility
constexpr int EX_ENOOBJ = -51;    // a pre-check found the object missing
constexpr int EX_CHGOBJ = -58;    // a paged list changed while it was read
constexpr int EX_EXMULT = -65;    // the array's limit of concurrent operations was reached
