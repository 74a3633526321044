// Record helpers shared by the row creators and the patch updaters.
#pragma once
#include <vector>

namespace dicutil {
// The separated parts of a record, cut in place; runs of separators count as one.
std::vector<char *> split_fields(char *rec, const char *sep);
// Reports a refused record and returns -1.
int refuse();
// The value of a key=value field: the text between the first and second "=".
// False when it is missing; with eq_only_empty a field of "=" signs only gives "".
bool kv_value(char *field, char *&val, bool eq_only_empty);
bool is_ignored(const char *rec);
}  // namespace dicutil
