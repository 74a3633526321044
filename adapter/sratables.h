// The tables of the suite's programs that the adapter reads, one decoder
// each. A row record names the columns of its table; the list of its
// fields in column order (COLUMNS) is the table's layout, stated here and
// nowhere else, and read() fills the record from one line. A field points
// into the line it was read from and lives as long as that line.
//
// The lines come from the adapter's splitter (read_line_words: word 0 the
// tag, then the line's words); a row is a line with at least REQUIRED words
// after the tag. Which rows a routine takes (a positive serial number, the
// header line left out) is the routine's own rule, through the column
// helpers at the end.
//
// tests/adapter/sratables_test.cpp prints rows with the programs' own
// printers and reads them back here, so that a column moved on one side
// fails there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sra.h"

// One line as the splitter gave it, the tag left out: column 1 is its first
// word.
class sra_line_t {
  public:
    explicit sra_line_t(const sra_words_t &wl) : words_(wl.word + 1), n_(wl.count - 1) {}
    // A line of sra_run_display (sraops.h): element 0 the tag.
    explicit sra_line_t(const std::vector<std::string> &l)
        : strs_(l.empty() ? nullptr : l.data() + 1), n_(l.empty() ? 0 : static_cast<int>(l.size()) - 1) {}
    int size() const { return n_; }
    // Column k, 1 <= k <= size().
    const char *column(int k) const { return words_ ? words_[k - 1] : strs_[k - 1].c_str(); }

  private:
    char *const *words_ = nullptr;
    const std::string *strs_ = nullptr;
    int n_;
};

// What every row record shares: the three ways to read one.
template <class Row>
struct sra_row_t {
    // False (the record untouched) when the line has fewer than
    // Row::REQUIRED columns; columns of COLUMNS past the line's end are null.
    bool read(const sra_line_t &l) {
        Row &r = static_cast<Row &>(*this);
        if (l.size() < Row::REQUIRED) return false;
        int k = 0;
        for (const char *Row::*field : Row::COLUMNS) {
            ++k;
            r.*field = k <= l.size() ? l.column(k) : nullptr;
        }
        return true;
    }
    bool read(const sra_words_t &wl) { return read(sra_line_t(wl)); }
    bool read(const std::vector<std::string> &l) { return read(sra_line_t(l)); }
};

// ---- arrquery -l: the units of the instance ------------------------------------

// No Group Hostname KLIVM_ver Uid Serial# Micro_ver Cache(MB)
struct arrquery_unit_row : sra_row_t<arrquery_unit_row> {
    const char *no, *group, *host, *klivm_ver, *uid, *serial, *micro_ver, *cache_mb;
    static constexpr const char *arrquery_unit_row::*COLUMNS[] = {
        &arrquery_unit_row::no, &arrquery_unit_row::group, &arrquery_unit_row::host,
        &arrquery_unit_row::klivm_ver, &arrquery_unit_row::uid, &arrquery_unit_row::serial,
        &arrquery_unit_row::micro_ver, &arrquery_unit_row::cache_mb};
    static constexpr int REQUIRED = 8;
};

// ---- arrquery -g: the groups of the instance -----------------------------------

// GNo Group RAID_type IV/H IV/M MUN/H MUN/M
struct arrquery_group_row : sra_row_t<arrquery_group_row> {
    const char *gno, *group, *raid_type, *iv_h, *iv_m, *mun_h, *mun_m;
    static constexpr const char *arrquery_group_row::*COLUMNS[] = {
        &arrquery_group_row::gno, &arrquery_group_row::group, &arrquery_group_row::raid_type,
        &arrquery_group_row::iv_h, &arrquery_group_row::iv_m, &arrquery_group_row::mun_h,
        &arrquery_group_row::mun_m};
    static constexpr int REQUIRED = 7;
};

// ---- vpshow -CLI -fwe: the remote-copy pair lines --------------------------------

// Group PairVol L/R WWN LU Seq# LDEV# P/S Status Fence Seq# P-LDEV# M CTG JID
// AP EM E-Seq# E-LDEV# LUN-WWN R/W (then QM DM P PR): the lines of a group
// (-g) or of one volume (-d), both halves or with -l the local one alone.
// The second Seq# and P-LDEV# are the partner's.
struct vpshow_cli_row : sra_row_t<vpshow_cli_row> {
    const char *group, *pair_vol, *side, *wwn, *lu, *serial, *ldev, *vol_attr, *status, *fence, *peer_serial,
        *peer_ldev, *m, *ctg, *jid, *ap, *em, *e_serial, *e_ldev, *lun_wwn;
    const char *rw;   // null on a line that ends before it
    static constexpr const char *vpshow_cli_row::*COLUMNS[] = {
        &vpshow_cli_row::group, &vpshow_cli_row::pair_vol, &vpshow_cli_row::side, &vpshow_cli_row::wwn,
        &vpshow_cli_row::lu, &vpshow_cli_row::serial, &vpshow_cli_row::ldev, &vpshow_cli_row::vol_attr,
        &vpshow_cli_row::status, &vpshow_cli_row::fence, &vpshow_cli_row::peer_serial,
        &vpshow_cli_row::peer_ldev, &vpshow_cli_row::m, &vpshow_cli_row::ctg, &vpshow_cli_row::jid,
        &vpshow_cli_row::ap, &vpshow_cli_row::em, &vpshow_cli_row::e_serial, &vpshow_cli_row::e_ldev,
        &vpshow_cli_row::lun_wwn, &vpshow_cli_row::rw};
    static constexpr int REQUIRED = 20;

    bool local() const { return side[0] == 'L'; }
    bool remote() const { return side[0] == 'R'; }
    // The stretched kind of the pair: 0 ordinary; a pair of fence NEVER with a
    // journal (JID set) and an R/W column is stretched, 2 when the column
    // shows a side blocked ("B" as its first or third character), else 1.
    int32_t stretched() const;
};

// ---- vpshow -IM -CLI -fwe: the local-copy pair lines ---------------------------------

// Group PairVol L/R WWN LU M Seq# LDEV# P/S Status Seq# P-LDEV# M CTG CM EM
// E-Seq# E-LDEV# LUN-WWN (then DM P): the lines of one volume's local copy,
// its own side (L) and the copy (R). The first M is the pair's MU#.
struct vpshow_lrep_row : sra_row_t<vpshow_lrep_row> {
    const char *group, *pair_vol, *side, *wwn, *lu, *mu, *serial, *ldev, *vol_attr, *status, *peer_serial,
        *peer_ldev, *m, *ctg, *copy_mode, *em, *e_serial, *e_ldev, *lun_wwn;
    static constexpr const char *vpshow_lrep_row::*COLUMNS[] = {
        &vpshow_lrep_row::group, &vpshow_lrep_row::pair_vol, &vpshow_lrep_row::side, &vpshow_lrep_row::wwn,
        &vpshow_lrep_row::lu, &vpshow_lrep_row::mu, &vpshow_lrep_row::serial, &vpshow_lrep_row::ldev,
        &vpshow_lrep_row::vol_attr, &vpshow_lrep_row::status, &vpshow_lrep_row::peer_serial,
        &vpshow_lrep_row::peer_ldev, &vpshow_lrep_row::m, &vpshow_lrep_row::ctg, &vpshow_lrep_row::copy_mode,
        &vpshow_lrep_row::em, &vpshow_lrep_row::e_serial, &vpshow_lrep_row::e_ldev, &vpshow_lrep_row::lun_wwn};
    static constexpr int REQUIRED = 19;

    bool local() const { return side[0] == 'L'; }
    bool remote() const { return side[0] == 'R'; }
};

// ---- vpshow -CLI -fwc: the remote-copy lines with the copy progress ---------------------

// Group PairVol L/R WWN LU Seq# LDEV# P/S Status Fence % P-LDEV# M: the
// progress (%) stands where -fwe has the partner's Seq#.
struct vpshow_rate_row : sra_row_t<vpshow_rate_row> {
    const char *group, *pair_vol, *side, *wwn, *lu, *serial, *ldev, *vol_attr, *status, *fence, *copy_rate,
        *peer_ldev, *m;
    static constexpr const char *vpshow_rate_row::*COLUMNS[] = {
        &vpshow_rate_row::group, &vpshow_rate_row::pair_vol, &vpshow_rate_row::side, &vpshow_rate_row::wwn,
        &vpshow_rate_row::lu, &vpshow_rate_row::serial, &vpshow_rate_row::ldev, &vpshow_rate_row::vol_attr,
        &vpshow_rate_row::status, &vpshow_rate_row::fence, &vpshow_rate_row::copy_rate,
        &vpshow_rate_row::peer_ldev, &vpshow_rate_row::m};
    static constexpr int REQUIRED = 13;
};

// ---- vpsyncwait -nowait -fq: the Q-marker of a consistency group --------------------------

// UnitID CTGID Q-Marker Status Q-Num QM-Cnt: the heading, then the group's
// line.
struct vpsyncwait_qm_row : sra_row_t<vpsyncwait_qm_row> {
    const char *unit, *ctg, *q_marker, *status, *q_num, *qm_count;
    static constexpr const char *vpsyncwait_qm_row::*COLUMNS[] = {
        &vpsyncwait_qm_row::unit, &vpsyncwait_qm_row::ctg, &vpsyncwait_qm_row::q_marker,
        &vpsyncwait_qm_row::status, &vpsyncwait_qm_row::q_num, &vpsyncwait_qm_row::qm_count};
    static constexpr int REQUIRED = 6;

    bool heading() const;   // the line of the column names
};

// ---- Column helpers ------------------------------------------------------------------------

// A column read as a number: -1 for a word that begins with "-" (or none),
// else its leading digits (optional sign; 0 when there are none).
int32_t sra_col_num(const char *w);
// A number above 0 in decimal digits alone, at most ten of them (the serial
// number of the lines the operations take).
bool sra_col_positive(const char *w);
// A word that begins with a digit and reads as a number above 0 (the serial
// number of the lines discovery takes).
bool sra_col_leads_positive(const char *w);
// An LDEV number column: 0..65535, else -1.
int32_t sra_col_ldev(const char *w);
