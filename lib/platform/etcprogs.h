// What the suite's programs start from the installation's etc folder,
// $KLIVM_ROOT/KLIVM/etc: the programs that the configuration front end runs
// from there (arrcfg, arrquery), inqarr (vpshow) and the replication adapter
// (all ten), and the front end's help file. klivmstart links them there from
// the installed tree (docs/manager.md, "Start"). Header only, so that the
// programs that link no layer (the front end, the adapter) can read it.
#pragma once

// The programs, by the names their starters use.
inline constexpr const char *const etc_programs[] = {
    "arrquery", "vpshow", "klivtakeover", "vpsplit", "vpresync",
    "klivmstart", "klivmshutdown", "arrcfg", "vpsyncwait", "arrguardset",
};
inline constexpr int ETC_PROGRAM_COUNT = sizeof etc_programs / sizeof etc_programs[0];

// The front end's help files, installed in the suite's data folder
// (<prefix>/share/klivm).
inline constexpr const char *const etc_help_files[] = {"Arrcmd_Help_Raid_AK.txt"};
inline constexpr int ETC_HELP_FILE_COUNT = sizeof etc_help_files / sizeof etc_help_files[0];
