// "Apply filters to the log" and "Show all rows": which of the rows held the log
// list shows. Hidden rows stay held; copy, save, find and delete see the rows shown.
#pragma once
#include <windows.h>

#include "log/log_rows.h"

// Shows only the rows that pass the request, status, process and path filters in
// force now. `fastIoAsIrp`: the back-end's Fast I/O entries carry IRP major codes.
void ApplyFiltersToLog(HWND owner, HWND list, bool fastIoAsIrp);
// Shows every row held again, in its order; the display rules hide no new rows
// until they are applied again.
void ShowAllLogRows(HWND list);
// Shows only the rows held that `keep` accepts or, with `hideMore`, hides the rows in
// view that it refuses; the selection and focus stay with their rows where shown.
void ChangeLogRows(HWND owner, HWND list, TLogRows::TKeep keep, void* context, bool hideMore);

// The display rules applied to the log: the rows shown are those that pass the
// request filters (when they were applied to the log) and the rules.
void ApplyDisplayRulesToLog(HWND owner, HWND list, bool fastIoAsIrp);
// A new list shows every row it gets, but for the display rules.
void ResetLogViewState();
// Whether each new row is to be judged by the display rules before it is shown;
// makes the view a filtered one when it must be.
bool NewRowsFollowDisplayRules(TLogRows& rows);

// The summaries' "show only": of the rows shown now, keeps only those `keep` accepts,
// as "Apply filters to the log" does with the filters. False when memory ran out (the
// view is as it was).
bool ShowOnlyLogRows(HWND list, TLogRows::TKeep keep, void* context);
