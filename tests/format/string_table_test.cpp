/*
 * Loads texts by identifier from the string resources and compares them with literals. A helper
 * turns each loaded text into a std::wstring, which the tests then compare: one takes a few
 * selected texts, one walks a table of texts with awkward characters, and the last asks for absent
 * identifiers and repeats a lookup. A change of wording in the resources has to be made here as
 * well.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/resource_string.h"

namespace {

std::wstring Load(uint32_t id)
{
    // The string is built from the reported length, not up to a terminator, so a length that is
    // off by one makes the comparison fail.
    TResourceText text = LoadResourceText(id);
    return std::wstring(text.Text, text.Length);
}

TEST(StringTable, HoldsTheTextsVerbatim)
{
    // The blank at the end is part of the text; a resource that drops it fails here.
    EXPECT_EQ(Load(2), L"Vantrel ");
    EXPECT_EQ(Load(41), L"IrpSp->Flags: ");
    EXPECT_EQ(Load(37), L"Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|All Files (*.*)|*.*||");
    EXPECT_EQ(Load(57), L"DeviceType=%s, Access=%u, Function=%u, Method=%s");
    EXPECT_EQ(Load(96), L"To apply changes, Vantrel applicaton needs to be restarted. Do you want to restart Vantrel ?");
    EXPECT_EQ(Load(148), L"\nSome requests will be filtered out because there are request filters active:     ");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // whole text is compared in the table below.
    EXPECT_EQ(Load(140).rfind(L"Do you wish to reset all filters to default values ?\n\n - All IRPs", 0), 0u);
    EXPECT_EQ(Load(164), L" - Capturing events is turned off");
}

// Texts with embedded double quotes, backslashes, line breaks, apostrophes and
// significant blanks: the places where a resource script most easily loses a character.
struct TExpectedString {
    // Also put into the failure message, since the rows share one EXPECT line.
    uint32_t Id;
    const wchar_t* Text;
};

// The texts are compared unformatted, so %s and %u stay as they are. A line break here is a single
// line feed; a resource holding a carriage return as well would not match. The row of one blank
// (108) differs from an absent string, which loads as empty.
const TExpectedString TrickyStrings[] = {
    {13, L"Cannot install the filter driver\n%s\nContinue anyway ?"},
    {15, L"Number of the request, counted since the moment\nthe output has been cleared"},
    {20, L"The driver which has been loaded is incompatible with the Vantrel GUI application.\nVantrel will not continue."},
    {27, L"Cannot attach to device \"%s\"\n%s"},
    {28, L"Cannot detach from the device \"%s\"\n%s"},
    {36, L"Save log to file"},
    {38, L"Cannot create the file \"%s\"."},
    {40, L"Exe File"},
    {49, L"If you select an empty include path list, no files will be included in the log output.\nDo you want to continue ?"},
    {52, L"Error applying driver load options.\n - You haven't write access to the System32 directory\n - You cannot write to the services registry database"},
    {55, L"No items are selected.\nSelect one or more items and repeat the action."},
    {56, L"No item is selected.\nSelect an item and repeat the action."},
    {88, L"Attaching to all volumes is currently disabled.\nGo to \"Options\\Vant driver options\" and choose attaching to all volumes.\nThen reboot the computer."},
    {99, L"Filter manager is not supported on this operating system.\nVantrel will use legacy filter driver (Vant.sys)."},
    {104, L"If it is not currently safe to query the file system for the file name, do nothing. Otherwise, query the Filter Manager's name cache for the file name information. If the name is not found in the cache, query the file system and cache the result."},
    {105, L"Query the Filter Manager's name cache for the name, but don't try to query the file system if the name is not in the cache."},
    {106, L"Only query the file system for the name, bypassing the Filter Manager's name cache completely.  Any name retrieved will not be cached."},
    {107, L"Query the Filter Manager's name cache, but if the name is not found try to query the file system if it is safe to do so."},
    {108, L" "},
    {123, L"Error deleting the Vantrel service\n%s (%u)"},
    {125, L"Error configuring the Vantrel service\n%s (%u)"},
    {126, L"[running as system service] "},
    {128, L"<no group>"},
    {129, L"Configuring \"NOINTEGRITYCHECKS ON\" ..."},
    {130, L"Vantrel has initiated system restart.\nPlease, close all your unsaved work."},
    {131, L"Error launching Bcdedit.exe (error code: %u).\nCannot enable unsigned drivers"},
    {133, L"Cannot run 32-bit version of Vantrel under 64-bit Windows.\nPlease, run the 64-bit version of Vantrel instead"},
    {134, L"Filetrace driver is not installed on this operating system.\nVantrel will use legacy filter driver (Vant.sys)."},
    {140, L"Do you wish to reset all filters to default values ?\n\n - All IRPs, Fast I/O and transaction requests will be logged\n - All processes will be logged\n - All file names will be logged\n - All statuses will be logged"},
    {148, L"\nSome requests will be filtered out because there are request filters active:     "},
    {153, L"Korbinex.exe was found neither in Vantrel's own folder\n%s\nnor in the system folder\n%s\nIf you don't have it, see Help/About."},
    {154, L"Error spawning Korbinex.exe\n(%s)"},
    {155, L"[using %s driver] "},
};

TEST(StringTable, KeepsQuotesBackslashesAndLineBreaks)
{
    for (const TExpectedString& expected : TrickyStrings) {
        SCOPED_TRACE(expected.Id);
        // EXPECT rather than ASSERT: a wrong text does not keep the remaining rows from being
        // checked.
        EXPECT_EQ(Load(expected.Id), std::wstring(expected.Text));
    }
}

TEST(StringTable, AnAbsentStringIsEmpty)
{
    // Windows string tables store sixteen texts to a block. 33 shares its block (32 to 47) with
    // 47, which has a text, so this is an empty slot in an existing block; 60000 lies far from the
    // other identifiers used here.
    EXPECT_EQ(Load(33), L"");
    EXPECT_EQ(Load(60000), L"");
    // A second lookup comes from the cache: it must give the same text, not a neighbour's.
    EXPECT_EQ(Load(47), L"IRP Flags: ");
    EXPECT_EQ(Load(47), L"IRP Flags: ");
    // 48 opens the block after the one that 47 closes. Asked for right after 47, it must not
    // return the text just looked up.
    EXPECT_EQ(Load(48), L"");
}

}  // namespace
