// inqarr: which of the host's disks are array volumes, and what they are.
// Disks are named by words on the command line or, when it names none, on
// the lines of standard input; each is inquired and reported in the form the
// options ask for (docs/hostutils.md).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "inqdev.h"
#include "inqdisk.h"
#include "inqopt.h"
#include "inqout.h"
#include "platform/hostutil.h"
#include "platform/outend.h"
#include "platform/pathtrust.h"
#include "platform/wordlist.h"

namespace {

constexpr size_t NAME_KEEP = 67;   // a kept display name

// A copy of one device's record and name, kept under -sort until inqarr_finish, because
// handle_word reuses its name buffer for the next device.
struct entry_t {
    inqdev_t rec;
    char name[NAME_KEEP + 1];
};
// One serial's devices. The maps iterate in ascending key order, so walking them gives the
// Serial#, LDEV# order without a separate sort.
struct unit_t {
    bmp_totals_t totals;
    std::map<int32_t, std::vector<entry_t>> ldevs;   // by LDEV, entries in arrival order
};

// The state of the whole run. hdr carries the heading state across words and input lines when
// devices are reported at once; sorted output uses a fresh one in inqarr_finish.
struct run_t {
    inq_opts_t o;
    char obj_prefix = '$';
    bool stdin_mode = true;
    int error_flag = 0;
    hdr_state_t hdr;
    std::map<int32_t, unit_t> units;   // by serial
    const char *prog = "inqarr";
} run;

void usage() {
    // The prefix in force is printed, so with CHG_DVOBJ_CH set the help shows %Phys instead of
    // $Phys.
    const char c = run.obj_prefix;
    const char *s = run.prog;
    printf(" Usage :\n");
    printf(" [-h]             Help/Usage\n");
    printf(" [quit]           Quit from waiting STDIN.\n");
    printf(" [-inqdump]       Dump option for STD inquiry info.\n");
    printf(" [-fx]            Display of LDEV# with hexadecimal.\n");
    printf(" [-fp]            Display of the H.A.R.D volume with adding '*'.\n");
    printf(" [-fl]            Display of the LDEV GUARD volume with adding '*'.\n");
    printf(" [-pin]           Display of PIN track volume with adding '*'.\n");
    printf(" [-fg]            Display of the host group ID with port.\n");
    printf(" [-fw]            Display of the volstat with wide format.\n");
    printf(" [-fh]            Display of the bitmap_page for %s/JX.\n", "RQ");
    printf(" [-fc]            Display of the bitmap_page with cylinder size.\n");
    printf(" [-fn]            Display of the LDEV_NIC_NAME with -CLI option.\n");
    printf(" [-fr]            Display of the real ID(Serial,LDEV) with -CLI option.\n");
    printf(" [-fe]            Display of the real ID(Serial,LDEV) exchanging to PageE2 inquiry.\n");
    printf(" [-CLI]           Display with CLI format.\n");
    printf(" [-CLI -export]   Display with CLI format for exporting.\n");
    printf(" [-CLIWP]         Display the Port_WWN for this host with CLI format.\n");
    printf(" [-CLIWN]         Display the Node_WWN for this host with CLI format.\n");
    printf(" [-sort]          Display and sort by Serial#,LDEV#.\n");
    printf(" [-sort -CM]      Display and sort the cmddev by Serial# in klivm.conf image.\n");
    printf(" [-sort -CLIB]    Display and calculate the bitmap_page with CLI format.\n");
    printf(" [-fv]            Display of Volume{UUID} via %cVolume.\n", c);
    printf(" [No arg]         Find out the LDEV from harddisk#... in the STDIN.\n");
    printf(" [-find[c]]       Find the group by using vpshow from harddisk#... in the STDIN.\n");
    printf(" [-gplba[ex]]     Get the LBA for usable partition from disk#... in the STDIN.\n");
    printf(" [-gvinf[ex]]     Get a drive layout and makes a layout file from disk#... in the STDIN.\n");
    printf(" [-svinf[ex][=PTN]] Set a drive layout to disk[=PTN]#... in the STDIN.\n");
    printf(" [harddisk#...]   Find out the LDEV from args(harddisk#...).\n");
    // Drives are mount directories here ("LETALL", kept as a word, is "/"),
    // and the volumes dm and md devices.
    printf(" [%cDevice]        Find out the LDEV from the following device names. Refer to the user guide for details.\n", c);
    printf("  %c/           -> Specifies All of the mounted file systems\n", c);
    printf("  %c/DIR        -> Specifies the file systems mounted on /DIR and below it\n", c);
    printf("  %cPhys        -> Specifies All of the Physical Drives\n", c);
    printf("  %cVolume      -> Specifies All of the dm and md Volumes\n", c);
    printf("  %cVolume{...} -> Specifies a Volume{...}\n", c);
    printf(" [echo hd0-10 | %s -CLI]        Find out the LDEV  from harddisk#... of the echo.\n", s);
    printf(" [ %s %c/ -CLI ]  Find out the LDEV  from all of the mounted file systems.\n", s, c);
    printf(" [ %s %cVolume -CLI ]  Find out the LDEV  from all of the dm and md Volumes.\n", s, c);
    printf(" [ %s %cPhys -gvinf  -CLI ]    Get a drive layout and makes a layout file from all of the Physical Drives.\n",
           s, c);
    printf(" [ %s %cPhys -gvinfex -CLI ]   Get a drive layout for GPT/MBR and makes a layout file from all of the Physical "
           "Drives.\n",
           s, c);
    printf(" [ echo hd0-10 | %s -svinf ]  Set a drive layout to disk#0-10.\n", s);
    printf(" [ vpshow -l -fd -g VG1 | %s -svinf=Harddisk ]  Set a drive layout to disk# related to a group(VG1).\n", s);
}

// Makes the file the new descriptor 0, 1 or 2; nothing changes when it cannot be opened.
// The path goes through the rule of a given path (platform/pathtrust.h); a
// refusal says why on standard error.
void redirect(const inq_redirect_t &r) {
    pt_why_t why;
    FILE *f = pt_fopen(r.path.c_str(), r.mode.c_str(), PT_SPECIAL, &why);
    if (!f) {
        if (pt_refused(why))
            fprintf(stderr, "%s\n", pt_text(r.path.c_str(), why).c_str());
        return;
    }
    // Text still buffered belongs to the old target, so it is flushed before dup2 replaces the
    // descriptor.
    if (r.fd == 1)
        out_flush();
    else
        fflush(r.fd == 2 ? stderr : stdin);
    dup2(fileno(f), r.fd);
}

// Files the record under its serial and LDEV, creating either level on first use. False means that
// memory ran out, which handle_word reports.
bool sort_insert(const char *name, const inqdev_t *r) {
    try {
        unit_t &u = run.units[r->serial];
        entry_t e;
        e.rec = *r;
        // The precision cuts a longer name to 67 bytes, which with the terminator fills the
        // 68-byte field.
        snprintf(e.name, sizeof e.name, "%.*s", (int)NAME_KEEP, name);
        u.ldevs[r->ldev].push_back(e);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// One device in the form the options ask for (decoded: rec is not null).
void report(const char *name, inqdev_t *out, inqdev_t *rec, hdr_state_t &h, bmp_totals_t *totals) {
    const inq_opts_t &o = run.o;
    // A layout action takes precedence over the display forms, so -gvinf with -CLI prints no CLI
    // line from here. A device without a record is passed over.
    if (o.layout_mode) {
        if (rec) layout_action(o.layout_mode, name, rec, run.error_flag);
        return;
    }
    if (o.cli) {
        // Bitmap lines need totals, which only inqarr_finish passes. Without -sort, totals is null
        // and this form falls through to the ordinary CLI line. The CLI forms also print a device
        // that has no record, telling the printer so through the rec != nullptr argument.
        if (o.cli_form == CLI_BITMAP && totals)
            print_bitmap_line(name, out, o.find_mode, o.disp_flags, h, rec != nullptr, *totals);
        else if (o.cli_form == CLI_PLAIN || o.cli_form == CLI_BITMAP)
            print_cli_line(name, out, o.find_mode, o.disp_flags, h, rec != nullptr);
        else
            print_wwn_line(name, out, o.find_mode, o.disp_flags, h, rec != nullptr, o.cli_form);
        return;
    }
    if (rec) print_plain_lines(name, rec, o.find_mode, o.disp_flags);
}

// The end of every run: the exit code, once standard output is checked.
[[noreturn]] void end_run(int code) {
    const char *base = strrchr(run.prog, '/');
    exit(out_end(base ? base + 1 : run.prog, code, code != 0));
}

// Ends the run from the end of input, the end of the arguments or a quit word. Without -sort the
// devices have already been reported and only the exit code is left; with it, all output is
// produced here.
[[noreturn]] void inqarr_finish() {
    const inq_opts_t &o = run.o;
    if (lookup_failed()) run.error_flag = 1;
    if (!o.sort_flag) end_run(run.error_flag);
    hdr_state_t h;
    int printed_units = 0;
    for (auto &[serial, u] : run.units) {
        // For -sort -CM, finds the LDEV with the most cmddev entries in this serial. best_ldev
        // points into the map, which is not changed during the walk.
        int best = 0;
        const std::vector<entry_t> *best_ldev = nullptr;
        for (auto &[ldev, entries] : u.ldevs) {
            int count = 0;
            for (const entry_t &e : entries) {
                if (!o.cm_flag) {
                    // report takes a pointer it may write through, while the kept entry is const,
                    // so it gets a copy. u.totals is shared by all the entries of one serial.
                    inqdev_t rec = e.rec;
                    report(e.name, &rec, &rec, h, &u.totals);
                }
                if (e.rec.cmddev) count++;
            }
            // The strict comparison keeps the lowest LDEV on a tie: if LDEV 10 and LDEV 12 both
            // have two entries, 10 stays.
            if (count > best) {
                best = count;
                best_ldev = &entries;
            }
        }
        // best above 0 also guarantees that best_ldev is set. printed_units serves as the unit
        // number, from 0, and as the sign that the heading is out.
        if (o.cm_flag && best > 0) {
            if (printed_units == 0) print_cmddev_heading();
            print_cmddev_unit(printed_units++, serial);
            for (const entry_t &e : *best_ldev)
                if (e.rec.cmddev) print_cmddev_path(e.rec.devname);
            print_cmddev_end();
        }
    }
    // With -CM, finding no cmddev is itself a failure and gives 1. Otherwise the lookup state is
    // asked again, because the reports above ran after the first check.
    end_run(o.cm_flag && printed_units == 0 ? 1 : run.error_flag | (lookup_failed() ? 1 : 0));
}

// Every device a word names.
void handle_word(const char *word, int kind) {
    const inq_opts_t &o = run.o;
    // state and extent hold the position of the search between calls to inq_finddrive, so they are
    // set once per word, outside the loop. An object word starts at state 0 and loses its prefix
    // character; other words start at 1 and are passed whole.
    int state = kind == WORD_OBJECT ? 0 : 1, extent = 0;
    char path[512], name[512];
    const char *w = kind == WORD_OBJECT ? word + 1 : word;
    while (inq_finddrive(&state, &extent, w, path, name, o.disp_flags) != -1) {
        inqdev_t *out = nullptr;
        inqdev_t *rec = inq_device(name, &out, o.inq_page, o.hostgrp_flag);
        // Under -sort nothing is printed yet; the record is only stored. A record that could not
        // be kept means that memory ran out, and the loop goes on with the next device.
        if (o.sort_flag) {
            bool kept = rec && sort_insert(name, rec);
            if (rec && !kept && !cli_flag()) {
                fprintf(stderr, "%s -> ", name);
                fprintf(stderr, "malloc: %s\n", strerror(ENOMEM));
            }
            // kept is false both for a device without a record and for a failed insert, so either
            // one makes the run end with an error in this mode.
            if (o.layout_mode == LAYOUT_SAVE_EX && !kept) run.error_flag = 1;
            continue;
        }
        if (o.layout_mode == LAYOUT_SAVE_EX && !rec) run.error_flag = 1;
        report(name, out, rec, run.hdr, nullptr);
    }
}

// One batch of words; skip[i] marks the command-line options.
void batch(char *const *words, int count, const std::vector<bool> *skip) {
    for (int i = 0; i < count; i++) {
        // Options stay in the array and are skipped by index, so positions still count them: in
        // "-CLI hd0" the word hd0 is classified as word 2.
        if (skip && (*skip)[(size_t)i]) continue;
        int kind = inq_word_kind(words[i], i + 1, run.o, run.obj_prefix);
        // quit does not return: inqarr_finish still prints what -sort has gathered, then exits.
        if (kind == WORD_QUIT) inqarr_finish();
        // A comment drops the rest of this batch only. From standard input that is the rest of the
        // line, and main reads the next one.
        if (kind == WORD_COMMENT) return;
        if (kind == WORD_SKIP) continue;
        handle_word(words[i], kind);
    }
}

}  // namespace

int main(int argc, char **argv) {
    run.prog = argv[0];
    // Only the presence of the variable counts; even an empty value selects '%'.
    run.obj_prefix = getenv("CHG_DVOBJ_CH") ? '%' : '$';
    set_env_var("KLIVMDSPSIDE", "1");
    set_env_var("KLIVC_LOG", "STDERROUT");
    // A word of the command line that begins with '-' and is no option is a
    // mistyped one, never taken for a device: named, and nothing is done. A
    // -z word without '=' is no redirection but a device word (-z1 names
    // Harddisk1).
    for (int i = 1; i < argc; i++) {
        // This pass parses into a scratch object and passes no redirection, so run.o stays
        // untouched and no file is opened until every word has been accepted. A lone "-" is let
        // through.
        inq_opts_t scratch;
        if (argv[i][0] == '-' && argv[i][1] && strncmp(argv[i], "-z", 2) != 0 &&
            !inq_option(argv[i], scratch, nullptr)) {
            const char *base = strrchr(run.prog, '/');
            fprintf(stderr, "%s: %s is unknown option\n", base ? base + 1 : run.prog, argv[i]);
            usage();
            end_run(1);
        }
    }
    // Entry i - 1 belongs to argv[i], matching the argv + 1 that batch receives. The test keeps an
    // argc of 0 from becoming a huge size.
    std::vector<bool> is_option((size_t)(argc > 1 ? argc - 1 : 0), false);
    for (int i = 1; i < argc; i++) {
        inq_redirect_t r;
        bool was_help = run.o.help;
        // help is cleared before each word so that the test below sees only what this word set. In
        // "-h -CLI" the usage is printed once, at -h, and the flag is restored at the end of the
        // step.
        run.o.help = false;
        if (inq_option(argv[i], run.o, &r)) {
            is_option[(size_t)(i - 1)] = true;
            // Redirections take effect in word order, so a usage text asked for by a later word
            // goes to the new file.
            if (r.fd >= 0) redirect(r);
            if (run.o.help) {
                usage();
                run.stdin_mode = false;
            }
        } else {
            // One word that is no option is enough to turn off standard input; options alone leave
            // it on, except for help.
            run.stdin_mode = false;
        }
        run.o.help = run.o.help || was_help;
    }
    // Both flags are set after the last option is parsed and before a device is inquired, so the
    // order of the words does not matter to them.
    cli_flag() = run.o.cli;
    inqdump_flag() = run.o.inqdump;
    if (!run.stdin_mode) {
        batch(argv + 1, argc - 1, &is_option);
        inqarr_finish();
    }
    // Word 0 is not an input word, so the batch starts at word 1, and a count of 1 does nothing.
    // Each line is handled before the next is read.
    static wordlist_t wl;
    while (wordlist_read_stream(stdin, run.prog, &wl)) batch(wl.word + 1, wl.count - 1, nullptr);
    inqarr_finish();
}
