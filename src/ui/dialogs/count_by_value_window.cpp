#include "ui/dialogs/count_by_value_window.h"

#include "res/resource.h"
#include "ui/dialogs/summary_table_window.h"

namespace {

const TSummaryColumnDef Columns[] = {
    {IDS_SUMMARY_VALUE, 360, TSummaryValue::Key},
    {IDS_SUMMARY_COUNT, 80, TSummaryValue::Requests},
    {IDS_SUMMARY_SHARE, 70, TSummaryValue::Share},
};

const TSummaryTableKind Kind = {TSummaryTableType::Values, IDS_COUNT_BY_VALUE, Columns,
                                sizeof(Columns) / sizeof(Columns[0]), &Settings.CountByValueWindow,
                                IDM_COUNT_BY_VALUE};

}  // namespace

HWND CreateCountByValueWindow(const TSummarySource& source)
{
    return CreateSummaryTableWindow(source, Kind);
}
