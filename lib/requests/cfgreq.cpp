// What belongs to the configuration request record itself: the test of an
// LDEV view's state line against the record's -ptest/-pntest words.
#include "requests/cfgreq.h"

#include "platform/cmdutil.h"

int qrytest(const ppcfgreq_t *req, const char *line) {
    if (!req || !line) return 0;
    return qrytest_words(req->test_words, req->test_count, req->test_positive, line);
}
