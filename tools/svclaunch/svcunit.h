// Installing and removing a service unit for svclaunch (or any program).
#pragma once
#include <string>
#include <vector>

constexpr const char *SV_DEFAULT_NAME = "KLIVM_START_SVC";

// Service and dependency names: letters, digits and "_-.@:", at most 200 characters.
bool sv_name_ok(const std::string &name);

// The unit text that runs path (with " /S=name" when with_name is set), in
// the installation root (KLIVM_ROOT) root unless that is "/" or empty.
// false when path or root cannot stand in a unit (path not absolute, control
// characters).
bool sv_unit_text(const std::string &name, const std::string &path, bool with_name,
                  const std::vector<std::string> &deps, const std::string &root, std::string &text);

// 1 on success, 0 after printing the system error to standard error.
int sv_install(const std::string &name, const std::string &path, bool with_name, const std::vector<std::string> &deps);
int sv_remove(const std::string &name);

// The unit directory: KLIVM_SVC_UNITDIR, else /etc/systemd/system.
std::string sv_unit_dir();
