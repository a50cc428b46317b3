#include "ui/dialogs/file_summary_window.h"

#include "res/resource.h"
#include "ui/dialogs/summary_table_window.h"

namespace {

const TSummaryColumnDef Columns[] = {
    {IDS_SUMMARY_PATH, 300, TSummaryValue::Key},
    {IDS_SUMMARY_REQUESTS, 70, TSummaryValue::Requests},
    {IDS_SUMMARY_OPENS, 60, TSummaryValue::Opens},
    {IDS_SUMMARY_READS, 60, TSummaryValue::Reads},
    {IDS_SUMMARY_WRITES, 60, TSummaryValue::Writes},
    {IDS_SUMMARY_OTHER, 60, TSummaryValue::Other},
    {IDS_SUMMARY_FAILURES, 60, TSummaryValue::Failures},
    {IDS_SUMMARY_BYTES_READ, 90, TSummaryValue::BytesRead},
    {IDS_SUMMARY_BYTES_WRITTEN, 90, TSummaryValue::BytesWritten},
    {IDS_SUMMARY_TOTAL_DURATION, 80, TSummaryValue::TotalDuration},
    {IDS_SUMMARY_LONGEST, 70, TSummaryValue::LongestDuration},
    {IDS_SUMMARY_FIRST, 90, TSummaryValue::FirstTime},
    {IDS_SUMMARY_LAST, 90, TSummaryValue::LastTime},
};

const TSummaryTableKind Kind = {TSummaryTableType::Files, IDS_FILE_SUMMARY, Columns,
                                sizeof(Columns) / sizeof(Columns[0]), &Settings.FileSummaryWindow,
                                IDM_FILE_SUMMARY};

}  // namespace

HWND CreateFileSummaryWindow(const TSummarySource& source)
{
    return CreateSummaryTableWindow(source, Kind);
}
