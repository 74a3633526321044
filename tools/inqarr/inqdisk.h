// The inquiry of one disk as the disk inquiry tool runs it: open, the
// standard inquiry and, where the family needs it, a page inquiry, decoded
// into the process-wide record.
#pragma once
#include "inqcodec.h"

// Runs the inquiries on the disk a display name denotes (the number after
// its last "\Dsk", else after its last "Harddisk", else its first number):
// the record, or nullptr when the disk is skipped (the message printed unless
// cli_flag()). *out receives the record's address in every case. page_sel:
// INQ_SEL_STD, INQ_SEL_E2 (-fr) or INQ_SEL_E2X (-fe).
inqdev_t *inq_device(const char *name, inqdev_t **out, int page_sel, int hostgrp_flag);
