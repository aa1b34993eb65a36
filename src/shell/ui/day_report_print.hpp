#pragma once
// The day report on paper and on disk: what closes the till.
//
//   save_day_report {day: "YYYY-MM-DD", language: "pt"|"en", html}   (task)
//     the desk's own report of that day (MoneyDesk::today) ─► two
//     spreadsheet files (money/day_report.hpp: the operations, the totals)
//     the page's HTML of the same report ─► the web engine's PDF of it, laid
//     out for A4 and for an 80 mm receipt roll (QWebEnginePage::printToPdf
//     with a QPageLayout; the page's print style narrows it on the roll)
//     ─► into the user's documents folder (QStandardPaths), each file
//        replaced whole ─► {"folder", "files": [paths]}
//   print_day_report {html}                                            (task)
//     the system's print dialog (QPrintDialog) over the window ─► printed on
//     the chosen printer by the web engine (QWebEngineView::print)
//     ─► {"printed": true|false (the operator cancelled)}
//
// The HTML is the page's, built from the report with every value escaped;
// it is shown on a page of its own, with a profile that keeps nothing, with
// JavaScript off, and from no address (nothing relative to load).
//
// Threads: the handlers run on the pool; everything of Qt runs on the window's
// thread (posted there), the files are written on the pool. A handler waits
// for the window's thread at most kRenderWait (render) or kPrintWait (the
// operator at the dialog).
#include <QPointer>
#include <QWidget>
#include <functional>

#include "commands/command_context.hpp"
#include "core/command_table.hpp"
#include "core/dispatcher.hpp"

namespace shell {

// Adds both commands to `table` and grants them in `capability`. `parent`
// gives the window the print dialog belongs to (may give null).
void add_day_report_commands(core::CommandTable& table, core::Capability& capability,
                             commands::CommandContext& context,
                             std::function<QWidget*()> parent);

}  // namespace shell
