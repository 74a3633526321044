// What the suite's programs start from the installation's etc folder,
// $KLIVM_ROOT/KLIVM/etc: the programs that the configuration front end
// (arrcfg, arrquery) and the replication adapter (all ten) run from there,
// and the help file of the front end. klivmstart links them there from the
// installed tree (docs/operations-guide.md). Header only: the front end,
// which links no layer, reads the list too.
#pragma once

// The programs, by the names their starters use.
inline constexpr const char *const etc_programs[] = {
    "arrquery", "vpshow", "klivtakeover", "vpsplit", "vpresync",
    "klivmstart", "klivmshutdown", "arrcfg", "vpsyncwait", "arrguardset",
};
inline constexpr int ETC_PROGRAM_COUNT = sizeof etc_programs / sizeof etc_programs[0];

// The front end's help files, installed in the suite's data folder
// (<prefix>/share/klivm) beside nothing else of the site's.
inline constexpr const char *const etc_help_files[] = {"Arrcmd_Help_Raid_AK.txt"};
inline constexpr int ETC_HELP_FILE_COUNT = sizeof etc_help_files / sizeof etc_help_files[0];
