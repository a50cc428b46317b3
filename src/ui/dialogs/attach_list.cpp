#include "ui/dialogs/attach_list.h"

#include "base/text_format.h"
#include "config/ini_file.h"
#include "config/settings.h"

namespace {

constexpr const wchar_t* AttachSection = L"AttachByNameMRU";
constexpr size_t AttachItemCapacity = 260;

}  // namespace

bool LoadAttachList(HWND combo)
{
    wchar_t path[MAX_PATH + 16];
    GetSettingsPath(path, MAX_PATH + 16);
    TIniFile ini(path);
    ini.Load();
    int32_t count = ini.ReadInt(AttachSection, L"NumberOfItems", 0);
    // The count comes from a file anyone may edit: never look for more items than the
    // section holds keys.
    TIniSection* section = ini.FindSection(AttachSection);
    uint32_t limit = section ? section->KeyCount : 0;
    bool added = false;
    for (uint32_t i = 0; count > 0 && i < static_cast<uint32_t>(count) && i < limit; ++i) {
        wchar_t key[24];
        FormatText(key, 24, L"Item%u", i);
        wchar_t item[AttachItemCapacity];
        ini.ReadString(AttachSection, key, L"", item, sizeof(item));
        if (item[0] != L'\0') {
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            added = true;
        }
    }
    return added;
}

DWORD SaveAttachList(HWND combo)
{
    wchar_t path[MAX_PATH + 16];
    if (!GetSettingsPath(path, MAX_PATH + 16))
        return ERROR_PATH_NOT_FOUND;
    TIniFile ini(path);
    ini.Load();
    wchar_t edit[AttachItemCapacity] = L"";
    GetWindowTextW(combo, edit, AttachItemCapacity);
    uint32_t count = 0;
    DWORD result = 0;
    auto writeItem = [&](const wchar_t* text) {
        wchar_t key[24];
        FormatText(key, 24, L"Item%u", count++);
        if (result == 0)
            result = ini.WriteString(AttachSection, key, text);
    };
    if (edit[0] != L'\0')
        writeItem(edit);
    LRESULT items = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < items && items != CB_ERR; ++i) {
        LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
        if (length <= 0 || length >= static_cast<LRESULT>(AttachItemCapacity))
            continue;
        wchar_t item[AttachItemCapacity];
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        if (item[0] != L'\0' && lstrcmpiW(item, edit) != 0)
            writeItem(item);
    }
    if (result == 0)
        result = ini.WriteInt(AttachSection, L"NumberOfItems", static_cast<int32_t>(count));
    return result == 0 ? ini.Save() : result;
}
