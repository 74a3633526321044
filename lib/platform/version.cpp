// The version record, model string and banners.
#include "platform/version.h"

#include <cstdio>

#include "platform/model.h"

// The four numbers are set per build; a released build has 3 in the third.
#ifndef KLIVM_VERSION_1
#define KLIVM_VERSION_1 1
#endif
#ifndef KLIVM_VERSION_2
#define KLIVM_VERSION_2 0
#endif
#ifndef KLIVM_VERSION_3
#define KLIVM_VERSION_3 3
#endif
#ifndef KLIVM_VERSION_4
#define KLIVM_VERSION_4 0
#endif

namespace {
const version_t g_version{{KLIVM_VERSION_1, KLIVM_VERSION_2, KLIVM_VERSION_3, KLIVM_VERSION_4}};
// release_kind_name() indexes this list, and its bound of 4 is the length of the list: a kind
// added here needs that bound raised too.
const char *const RELEASE_KINDS[] = {"Alpha", "Beta", "Sample", "Production(GA)"};
}  // namespace

const version_t *get_version() { return &g_version; }

const char *get_model_name() { return KLIVM_MODEL_NAME; }

char *version_format(char *buf, const version_t *v) {
    snprintf(buf, VERSION_TEXT_MAX, "%02d-%02d-%02d/%02d", v->num[0], v->num[1], v->num[2], v->num[3]);
    return buf;
}

const char *get_version_text() {
    static char text[VERSION_TEXT_MAX];
    // A formatted text starts with a digit, so an empty first byte means not formatted yet. The
    // default numbers give "01-00-03/00". Callers share the one static buffer.
    if (!text[0]) version_format(text, &g_version);
    return text;
}

const char *release_kind_name(unsigned kind) {
    return kind < 4 ? RELEASE_KINDS[kind] : "Unknown";
}

void print_version_block(const version_t *v, version_out_fn out) {
    char ver[VERSION_TEXT_MAX];
    out("P.P.   : %s\n", KLIVM_PRODUCT_NAME);
    out("Model  : %s\n", KLIVM_MODEL_NAME);
    // The text lives in this frame's buffer, so out must use it before it returns and not keep the
    // pointer.
    out("Ver&Rev: %s\n", version_format(ver, v));
    out("Release: %s\n\n", release_kind_name(v->num[2]));
}
