// The adapter's request reader on a request of 4,096 devices, against the
// floor of splitting the same bytes into words with read_line_words alone
// (what every reading must do). Reported: the time of one request.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "sra.h"

namespace {

std::string request_4096() {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Command xmlns=\"x\">\n"
                    "  <Name>checkFailover</Name>\n  <OutputFile>/tmp/out.xml</OutputFile>\n"
                    "  <ArrayId>64016</ArrayId>\n  <PeerArrayId>64015</PeerArrayId>\n  <TargetDevices>\n";
    for (int i = 0; i < 4096; ++i)
        t += "    <TargetDevice key=\"" + std::to_string(i) + "\" isolationRequired=\"false\"/>\n";
    t += "  </TargetDevices>\n</Command>\n";
    return t;
}

struct str_src {
    const std::string *text;
    size_t pos;
    static int get(void *ctx) {
        auto *s = static_cast<str_src *>(ctx);
        return s->pos < s->text->size() ? static_cast<unsigned char>((*s->text)[s->pos++]) : -1;
    }
};

void free_list(sra_list_t &l) {
    for (sra_link_t *e = l.first; e;) {
        sra_link_t *n = e->next;
        free(e);
        e = n;
    }
}

void BM_Reader(benchmark::State &state) {
    const std::string text = request_4096();
    sra_loglevel = 0;
    for (auto _ : state) {
        str_src s{&text, 0};
        sra_src_t src{str_src::get, &s};
        sra_req_t *q = sra_req_new();
        sra_read_request(src, "aksra20", q, false);
        benchmark::DoNotOptimize(q->devices.last);
        free_list(q->devices);
        free_list(q->conns);
        free_list(q->groups);
        free(q);
    }
}
BENCHMARK(BM_Reader)->Unit(benchmark::kMicrosecond);

void BM_ReaderFloor(benchmark::State &state) {
    const std::string text = request_4096();
    sra_words_t wl;
    for (auto _ : state) {
        str_src s{&text, 0};
        sra_src_t src{str_src::get, &s};
        int lines = 0;
        while (read_line_words(src, "aksra20", &wl)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ReaderFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
