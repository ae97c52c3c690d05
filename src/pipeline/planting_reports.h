#pragma once
// The planting reports: per plot a text report and a detail table, and,
// when more than one plot was planted, a batch text summary and a batch
// table. Text reports are UTF-8 without a byte-order mark, tables UTF-8 with
// one; all go into the project folder, the tables into its "csv" subfolder,
// each written whole under a temporary name and then renamed. The builders
// below make the bytes; the writers catch their own failures.
#include <cstddef>
#include <string>
#include <string_view>

#include "pipeline/planting_records.h"

namespace lw {

class RunContext;

// File names. `cid` is the plot's batch key (its clean name, numbered when
// another plot's name cleaned alike). Each is shortened by fit_file_name when
// it is over 255 bytes.
std::string plot_report_name(const std::string& cid);  // BAO_CAO_PHAN_LUONG_<cid>.txt
std::string plot_table_name(const std::string& cid);   // CHI_TIET_<cid>.csv
std::string batch_report_name(const std::string& namemask, const std::string& timemask);
std::string batch_table_name(const std::string& namemask);

// The per-plot text report; `eol` is the line end.
std::string plot_report_text(const PlotPlantingResult& r, const PlantingRowParams& p, std::size_t offsets,
                             std::string_view eol);
// The per-plot detail table.
std::string plot_report_table(const PlotPlantingResult& r, const PlantingRowParams& p, std::size_t offsets);
// The batch text summary; `selected` is the number of selected features,
// `written_at` the local time of writing.
std::string batch_report_text(const PlantingState& st, const std::string& namemask, std::size_t selected,
                              const std::string& written_at, std::string_view eol);
// The batch table.
std::string batch_report_table(const PlantingState& st, const std::string& namemask, const std::string& written_at);

// Writes the text report and the table of the plot stored under `cid`, each
// with its own error message on failure, and logs the names written. A
// "csv" subfolder that cannot be made (a file or a link standing there, no
// right to write, a full disk) fails that table alone with its message: the
// run goes on with the next plot. A file of the same name already there
// (another build's) is kept; the run's own takes a free name ("_2", ...).
void write_plot_reports(RunContext& run, const std::string& cid, const PlotPlantingResult& r);

}  // namespace lw
