// The arrguardset branch of the pair operation front end (installed with
// ppcmd_set_guard, commands/hooks.h): the -v options (-vcf, -vmf, -vsf,
// -vbf, -vt, -vs, -vm, -vg, -vext, -vexta, -vshk, -vshka) into the primary
// option record, the check that one kind of them was given, the capability
// numbers, the array's function levels, the size warning of a capacity change
// of a whole group (once per process; -nowarning never), and the guard set.
#pragma once

struct ppcmd_guard_ops_t;

const ppcmd_guard_ops_t *guard_set_ops();
