// A command changed to fail after it has done its work: runs the program
// with the words given (its standard streams and environment its own), then
// exits with CODE whatever the program did, so that a test can show that its
// checks catch a command that acts and still reports an error.
//   failafter CODE PROGRAM [WORD ...]
#include <cstdio>
#include <cstdlib>

#include "platform/childrun.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: failafter CODE PROGRAM [WORD ...]\n");
        return 2;
    }
    child_spec_t spec;
    spec.argv.assign(argv + 2, argv + argc);
    const child_result_t r = child_run(spec);
    if (!r.started()) fprintf(stderr, "failafter: %s did not start\n", argv[2]);
    return atoi(argv[1]);
}
