/*
 * Holds the constant tables that turn request codes, flag bits and enumeration values into names.
 * An indexed table is an array plus the code of its first element, so the position of a string is
 * its meaning and a null marks a code without a name. A flag table is a list of mask and name
 * pairs that ends with a zero mask. GetIrpMinorNames and GetStackFlagNames pick the table that
 * fits a major code, because the same minor code or bit means different things in different
 * requests. The data is constant and has static storage, so the pointers handed out stay valid.
 */
#include "format/name_tables.h"

#include <iterator>

namespace {

// Takes the array by reference so that the compiler supplies the count; adding a name to an array
// updates its table without a second edit. DriveTypes, for example, gives First 0 and Count 7. The
// result points at the array and does not copy it, so the array must have static storage.
template <size_t N>
constexpr TNameTable MakeTable(int32_t first, const wchar_t* const (&names)[N])
{
    return TNameTable{first, static_cast<uint32_t>(N), names};
}

// Index 0 is code -20; the filter manager's operation codes come first.
const wchar_t* const IrpMajors[] = {
    L"IRP_MJ_VOLUME_DISMOUNT",
    L"IRP_MJ_VOLUME_MOUNT",
    L"IRP_MJ_MDL_WRITE_COMPLETE",
    L"IRP_MJ_PREPARE_MDL_WRITE",
    L"IRP_MJ_MDL_READ_COMPLETE",
    L"IRP_MJ_MDL_READ",
    L"IRP_MJ_NETWORK_QUERY_OPEN",
    L"IRP_MJ_FAST_IO_CHECK_IF_POSSIBLE",
    L"IRP_MJ_MINUS_12",
    L"IRP_MJ_MINUS_11",
    L"IRP_MJ_MINUS_10",
    L"IRP_MJ_MINUS_9",
    L"IRP_MJ_MINUS_8",
    L"IRP_MJ_NOTIFY_STREAM_FO_CREATION",
    L"IRP_MJ_RELEASE_FOR_CC_FLUSH",
    L"IRP_MJ_ACQUIRE_FOR_CC_FLUSH",
    L"IRP_MJ_RELEASE_FOR_MOD_WRITE",
    L"IRP_MJ_ACQUIRE_FOR_MOD_WRITE",
    L"IRP_MJ_RELEASE_FOR_SECTION_SYNCHRONIZATION",
    L"IRP_MJ_ACQUIRE_FOR_SECTION_SYNCHRONIZATION",
    L"IRP_MJ_CREATE",
    L"IRP_MJ_CREATE_NAMED_PIPE",
    L"IRP_MJ_CLOSE",
    L"IRP_MJ_READ",
    L"IRP_MJ_WRITE",
    L"IRP_MJ_QUERY_INFORMATION",
    L"IRP_MJ_SET_INFORMATION",
    L"IRP_MJ_QUERY_EA",
    L"IRP_MJ_SET_EA",
    L"IRP_MJ_FLUSH_BUFFERS",
    L"IRP_MJ_QUERY_VOLUME_INFORMATION",
    L"IRP_MJ_SET_VOLUME_INFORMATION",
    L"IRP_MJ_DIRECTORY_CONTROL",
    L"IRP_MJ_FILE_SYSTEM_CONTROL",
    L"IRP_MJ_DEVICE_CONTROL",
    L"IRP_MJ_INTERNAL_DEVICE_CONTROL",
    L"IRP_MJ_SHUTDOWN",
    L"IRP_MJ_LOCK_CONTROL",
    L"IRP_MJ_CLEANUP",
    L"IRP_MJ_CREATE_MAILSLOT",
    L"IRP_MJ_QUERY_SECURITY",
    L"IRP_MJ_SET_SECURITY",
    L"IRP_MJ_POWER",
    L"IRP_MJ_SYSTEM_CONTROL",
    L"IRP_MJ_DEVICE_CHANGE",
    L"IRP_MJ_QUERY_QUOTA",
    L"IRP_MJ_SET_QUOTA",
    L"IRP_MJ_PNP",
};
// 20 negative codes and the 28 codes 0 to 27 (IRP_MJ_PNP). The check catches a lost or extra line,
// but not two swapped ones.
static_assert(std::size(IrpMajors) == 48);

// The read/write minor code is a combination of DPC 0x1, MDL 0x2, COMPLETE 0x4 and COMPRESSED 0x8.
const wchar_t* const ReadWriteMinors[] = {
    nullptr,
    L"IRP_MN_DPC",
    L"IRP_MN_MDL",
    L"IRP_MN_DPC|IRP_MN_MDL",
    L"IRP_MN_COMPLETE|IRP_MN_NORMAL",
    L"IRP_MN_COMPLETE|IRP_MN_DPC",
    L"IRP_MN_COMPLETE|IRP_MN_MDL",
    L"IRP_MN_COMPLETE|IRP_MN_DPC|IRP_MN_MDL",
    L"IRP_MN_COMPRESSED|IRP_MN_NORMAL",
    L"IRP_MN_COMPRESSED|IRP_MN_DPC",
    L"IRP_MN_COMPRESSED|IRP_MN_MDL",
    L"IRP_MN_COMPRESSED|IRP_MN_DPC|IRP_MN_MDL",
    L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_NORMAL",
    L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_DPC",
    L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_MDL",
    L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_DPC|IRP_MN_MDL",
};

// Minor 0 has no name, so the real codes 1 and 2 keep their positions. GetStackFlagNames tells the
// same two minors apart, since their stack flags differ.
const wchar_t* const DirectoryControlMinors[] = {
    nullptr,
    L"IRP_MN_QUERY_DIRECTORY",
    L"IRP_MN_NOTIFY_CHANGE_DIRECTORY",
};

// Minor 0 is a named request here, so it is printed as
// "IRP_MJ_FILE_SYSTEM_CONTROL/IRP_MN_USER_FS_REQUEST" and not as the major name alone.
const wchar_t* const FileSystemControlMinors[] = {
    L"IRP_MN_USER_FS_REQUEST", L"IRP_MN_MOUNT_VOLUME", L"IRP_MN_VERIFY_VOLUME",
    L"IRP_MN_LOAD_FILE_SYSTEM", L"IRP_MN_TRACK_LINK",
};

// Used for IRP_MJ_DEVICE_CONTROL only. The internal variant has no minor table, so its minor 1 is
// printed as "/IRP_MN_01".
const wchar_t* const DeviceControlMinors[] = {nullptr, L"IRP_MN_SCSI_CLASS"};

// The null holds the place of minor 0; the lock is 1 and the three unlock forms are 2 to 4.
const wchar_t* const LockControlMinors[] = {
    nullptr, L"IRP_MN_LOCK", L"IRP_MN_UNLOCK_SINGLE", L"IRP_MN_UNLOCK_ALL", L"IRP_MN_UNLOCK_ALL_BY_KEY",
};

// Starts at 0 without a gap, so minor 2 is IRP_MN_SET_POWER.
const wchar_t* const PowerMinors[] = {
    L"IRP_MN_WAIT_WAKE", L"IRP_MN_POWER_SEQUENCE", L"IRP_MN_SET_POWER", L"IRP_MN_QUERY_POWER",
};

// The null is minor 10. Without it IRP_MN_REGINFO_EX would move from 11 to 10 and be reported for
// the wrong code.
const wchar_t* const SystemControlMinors[] = {
    L"IRP_MN_QUERY_ALL_DATA",      L"IRP_MN_QUERY_SINGLE_INSTANCE", L"IRP_MN_CHANGE_SINGLE_INSTANCE",
    L"IRP_MN_CHANGE_SINGLE_ITEM",  L"IRP_MN_ENABLE_EVENTS",         L"IRP_MN_DISABLE_EVENTS",
    L"IRP_MN_ENABLE_COLLECTION",   L"IRP_MN_DISABLE_COLLECTION",    L"IRP_MN_REGINFO",
    L"IRP_MN_EXECUTE_METHOD",      nullptr,                         L"IRP_MN_REGINFO_EX",
};

// Minor 14 is the null between the resource filter request and IRP_MN_READ_CONFIG, which must stay
// at 15. Dropping it would shift the names after it, for example IRP_MN_SURPRISE_REMOVAL from 23
// to 22.
const wchar_t* const PnpMinors[] = {
    L"IRP_MN_START_DEVICE",
    L"IRP_MN_QUERY_REMOVE_DEVICE",
    L"IRP_MN_REMOVE_DEVICE",
    L"IRP_MN_CANCEL_REMOVE_DEVICE",
    L"IRP_MN_STOP_DEVICE",
    L"IRP_MN_QUERY_STOP_DEVICE",
    L"IRP_MN_CANCEL_STOP_DEVICE",
    L"IRP_MN_QUERY_DEVICE_RELATIONS",
    L"IRP_MN_QUERY_INTERFACE",
    L"IRP_MN_QUERY_CAPABILITIES",
    L"IRP_MN_QUERY_RESOURCES",
    L"IRP_MN_QUERY_RESOURCE_REQUIREMENTS",
    L"IRP_MN_QUERY_DEVICE_TEXT",
    L"IRP_MN_FILTER_RESOURCE_REQUIREMENTS",
    nullptr,
    L"IRP_MN_READ_CONFIG",
    L"IRP_MN_WRITE_CONFIG",
    L"IRP_MN_EJECT",
    L"IRP_MN_SET_LOCK",
    L"IRP_MN_QUERY_ID",
    L"IRP_MN_QUERY_PNP_DEVICE_STATE",
    L"IRP_MN_QUERY_BUS_INFORMATION",
    L"IRP_MN_DEVICE_USAGE_NOTIFICATION",
    L"IRP_MN_SURPRISE_REMOVAL",
    L"IRP_MN_QUERY_LEGACY_BUS_INFORMATION",
};

// These minor tables are private to this source and leave it only by address, through
// GetIrpMinorNames. Each starts at code 0, so the minor code is the array index.
const TNameTable ReadWriteMinorNames = MakeTable(0, ReadWriteMinors);
const TNameTable DirectoryControlMinorNames = MakeTable(0, DirectoryControlMinors);
const TNameTable FileSystemControlMinorNames = MakeTable(0, FileSystemControlMinors);
const TNameTable DeviceControlMinorNames = MakeTable(0, DeviceControlMinors);
const TNameTable LockControlMinorNames = MakeTable(0, LockControlMinors);
const TNameTable PowerMinorNames = MakeTable(0, PowerMinors);
const TNameTable SystemControlMinorNames = MakeTable(0, SystemControlMinors);
const TNameTable PnpMinorNames = MakeTable(0, PnpMinors);

// Codes start at 1. The null at index 0 makes GetFastIoName return null for code 0, which callers
// have to expect.
const wchar_t* const FastIo[] = {
    nullptr,
    L"FASTIO_CHECK_IF_POSSIBLE",
    L"FASTIO_READ",
    L"FASTIO_WRITE",
    L"FASTIO_QUERY_BASIC_INFO",
    L"FASTIO_QUERY_STANDARD_INFO",
    L"FASTIO_LOCK",
    L"FASTIO_UNLOCK_SINGLE",
    L"FASTIO_UNLOCK_ALL",
    L"FASTIO_UNLOCK_ALL_BY_KEY",
    L"FASTIO_DEVICE_CONTROL",
    L"FASTIO_DETACH_DEVICE",
    L"FASTIO_QUERY_NETWORK_OPEN_INFO",
    L"FASTIO_MDL_READ",
    L"FASTIO_MDL_READ_COMPLETE",
    L"FASTIO_MDL_WRITE",
    L"FASTIO_MDL_WRITE_COMPLETE",
    L"FASTIO_READ_COMPRESSED",
    L"FASTIO_WRITE_COMPRESSED",
    L"FASTIO_MDL_READ_COMPLETE_COMPRESSED",
    L"FASTIO_PREPARE_MDL_WRITE",
    L"FASTIO_MDL_WRITE_COMPLETE_COMPRESSED",
    L"FASTIO_QUERY_OPEN",
};
// The empty element and 22 names, so FASTIO_QUERY_OPEN must be code 22.
static_assert(std::size(FastIo) == 23);

// Three answers, not a yes or no: 2 is the questionable case.
const wchar_t* const FastIoPossible[] = {L"FastIoIsNotPossible", L"FastIoIsPossible", L"FastIoIsQuestionable"};

// What the caller of a create asked for. The outcome has its own numbering in CreateResults.
const wchar_t* const CreateDispositions[] = {
    L"FILE_SUPERSEDE", L"FILE_OPEN", L"FILE_CREATE", L"FILE_OPEN_IF", L"FILE_OVERWRITE", L"FILE_OVERWRITE_IF",
};

// Not interchangeable with CreateDispositions, although the first names look alike: 3 is
// FILE_OVERWRITTEN here but FILE_OPEN_IF there.
const wchar_t* const CreateResults[] = {
    L"FILE_SUPERSEDED", L"FILE_OPENED", L"FILE_CREATED", L"FILE_OVERWRITTEN",
    L"FILE_EXISTS", L"FILE_DOES_NOT_EXIST", L"FILE_UNKNOWN_CREATE_RESULT",
};

// Class numbers start at 1, so index 0 is empty and, for example, FileBasicInformation sits at 4.
// New classes may only be added at the end, in numeric order.
const wchar_t* const FileInformationClasses[] = {
    nullptr,
    L"FileDirectoryInformation",
    L"FileFullDirectoryInformation",
    L"FileBothDirectoryInformation",
    L"FileBasicInformation",
    L"FileStandardInformation",
    L"FileInternalInformation",
    L"FileEaInformation",
    L"FileAccessInformation",
    L"FileNameInformation",
    L"FileRenameInformation",
    L"FileLinkInformation",
    L"FileNamesInformation",
    L"FileDispositionInformation",
    L"FilePositionInformation",
    L"FileFullEaInformation",
    L"FileModeInformation",
    L"FileAlignmentInformation",
    L"FileAllInformation",
    L"FileAllocationInformation",
    L"FileEndOfFileInformation",
    L"FileAlternateNameInformation",
    L"FileStreamInformation",
    L"FilePipeInformation",
    L"FilePipeLocalInformation",
    L"FilePipeRemoteInformation",
    L"FileMailslotQueryInformation",
    L"FileMailslotSetInformation",
    L"FileCompressionInformation",
    L"FileObjectIdInformation",
    L"FileCompletionInformation",
    L"FileMoveClusterInformation",
    L"FileQuotaInformation",
    L"FileReparsePointInformation",
    L"FileNetworkOpenInformation",
    L"FileAttributeTagInformation",
    L"FileTrackingInformation",
    L"FileIdBothDirectoryInformation",
    L"FileIdFullDirectoryInformation",
    L"FileValidDataLengthInformation",
    L"FileShortNameInformation",
};
// The empty element and classes 1 to 40. A higher class is outside the table, and LookupName
// returns null for it.
static_assert(std::size(FileInformationClasses) == 41);

// Volume classes are numbered separately from the file classes: 1 is FileFsVolumeInformation here
// and FileDirectoryInformation above. The request type must decide which table is used.
const wchar_t* const FsInformationClasses[] = {
    nullptr,
    L"FileFsVolumeInformation",
    L"FileFsLabelInformation",
    L"FileFsSizeInformation",
    L"FileFsDeviceInformation",
    L"FileFsAttributeInformation",
    L"FileFsControlInformation",
    L"FileFsFullSizeInformation",
    L"FileFsObjectIdInformation",
    L"FileFsDriverPathInformation",
};

// The first element is the text "NULL", not a null pointer, so a lookup of type 0 succeeds and
// prints that word. The other indexes are the device type numbers, such as 7 for FILE_DEVICE_DISK
// and 34 for FILE_DEVICE_UNKNOWN.
const wchar_t* const DeviceTypes[] = {
    L"NULL",
    L"FILE_DEVICE_BEEP",
    L"FILE_DEVICE_CD_ROM",
    L"FILE_DEVICE_CD_ROM_FILE_SYSTEM",
    L"FILE_DEVICE_CONTROLLER",
    L"FILE_DEVICE_DATALINK",
    L"FILE_DEVICE_DFS",
    L"FILE_DEVICE_DISK",
    L"FILE_DEVICE_DISK_FILE_SYSTEM",
    L"FILE_DEVICE_FILE_SYSTEM",
    L"FILE_DEVICE_INPORT_PORT",
    L"FILE_DEVICE_KEYBOARD",
    L"FILE_DEVICE_MAILSLOT",
    L"FILE_DEVICE_MIDI_IN",
    L"FILE_DEVICE_MIDI_OUT",
    L"FILE_DEVICE_MOUSE",
    L"FILE_DEVICE_MULTI_UNC_PROVIDER",
    L"FILE_DEVICE_NAMED_PIPE",
    L"FILE_DEVICE_NETWORK",
    L"FILE_DEVICE_NETWORK_BROWSER",
    L"FILE_DEVICE_NETWORK_FILE_SYSTEM",
    L"FILE_DEVICE_NULL",
    L"FILE_DEVICE_PARALLEL_PORT",
    L"FILE_DEVICE_PHYSICAL_NETCARD",
    L"FILE_DEVICE_PRINTER",
    L"FILE_DEVICE_SCANNER",
    L"FILE_DEVICE_SERIAL_MOUSE_PORT",
    L"FILE_DEVICE_SERIAL_PORT",
    L"FILE_DEVICE_SCREEN",
    L"FILE_DEVICE_SOUND",
    L"FILE_DEVICE_STREAMS",
    L"FILE_DEVICE_TAPE",
    L"FILE_DEVICE_TAPE_FILE_SYSTEM",
    L"FILE_DEVICE_TRANSPORT",
    L"FILE_DEVICE_UNKNOWN",
    L"FILE_DEVICE_VIDEO",
    L"FILE_DEVICE_VIRTUAL_DISK",
    L"FILE_DEVICE_WAVE_IN",
    L"FILE_DEVICE_WAVE_OUT",
    L"FILE_DEVICE_8042_PORT",
    L"FILE_DEVICE_NETWORK_REDIRECTOR",
    L"FILE_DEVICE_BATTERY",
    L"FILE_DEVICE_BUS_EXTENDER",
    L"FILE_DEVICE_MODEM",
    L"FILE_DEVICE_VDM",
    L"FILE_DEVICE_MASS_STORAGE",
    L"FILE_DEVICE_SMB",
    L"FILE_DEVICE_KS",
    L"FILE_DEVICE_CHANGER",
    L"FILE_DEVICE_SMARTCARD",
    L"FILE_DEVICE_ACPI",
    L"FILE_DEVICE_DVD",
    L"FILE_DEVICE_FULLSCREEN_VIDEO",
    L"FILE_DEVICE_DFS_FILE_SYSTEM",
    L"FILE_DEVICE_DFS_VOLUME",
    L"FILE_DEVICE_SERENUM",
    L"FILE_DEVICE_TERMSRV",
    L"FILE_DEVICE_KSEC",
    L"FILE_DEVICE_FIPS",
    L"FILE_DEVICE_INFINIBAND",
};
// Types 0 to 59. GetControlDeviceTypeName uses only 1 to 58 of them, and its limit is a constant
// of its own that does not follow this size.
static_assert(std::size(DeviceTypes) == 60);

// In the order of the values that GetDriveType returns, 0 to 6.
const wchar_t* const DriveTypes[] = {
    L"DRIVE_UNKNOWN", L"DRIVE_NO_ROOT_DIR", L"DRIVE_REMOVABLE", L"DRIVE_FIXED",
    L"DRIVE_REMOTE",  L"DRIVE_CDROM",       L"DRIVE_RAMDISK",
};

// Index 0 is a phrase for the absence of an outer request. Values 1 to 4 are markers that stand in
// the place of an IRP address; a real address lies far outside the table and gets no name.
const wchar_t* const TopLevelIrps[] = {
    L"(not nested IRP)", L"FSRTL_FSP_TOP_LEVEL_IRP", L"FSRTL_CACHE_TOP_LEVEL_IRP",
    L"FSRTL_MOD_WRITE_TOP_LEVEL_IRP", L"FSRTL_FAST_IO_TOP_LEVEL_IRP",
};

// Stack flag bits have a meaning only together with the major code: 0x1 is SL_FORCE_ACCESS_CHECK
// for a create but SL_KEY_SPECIFIED for a read. The zero row is required in each flag table,
// because the loops that walk it stop there and take no count. Bits 0x8 to 0x40 have no row and
// end up in the hexadecimal remainder.
const TFlagName CreateStackFlags[] = {
    {0x1, L"SL_FORCE_ACCESS_CHECK"}, {0x2, L"SL_OPEN_PAGING_FILE"}, {0x4, L"SL_OPEN_TARGET_DIRECTORY"},
    {0x80, L"SL_CASE_SENSITIVE"}, {0, nullptr},
};
// Shared by reads and writes. A value of 0x5 gives "SL_KEY_SPECIFIED|SL_WRITE_THROUGH" in the
// joined form.
const TFlagName ReadWriteStackFlags[] = {
    {0x1, L"SL_KEY_SPECIFIED"}, {0x2, L"SL_OVERRIDE_VERIFY_VOLUME"}, {0x4, L"SL_WRITE_THROUGH"},
    {0x8, L"SL_FT_SEQUENTIAL_WRITE"}, {0, nullptr},
};
// Serves directory, extended attribute and quota queries, which use the same three scan bits.
const TFlagName QueryStackFlags[] = {
    {0x1, L"SL_RESTART_SCAN"}, {0x2, L"SL_RETURN_SINGLE_ENTRY"}, {0x4, L"SL_INDEX_SPECIFIED"}, {0, nullptr},
};
// For change notification, where 0x1 means watching the subtree and not restarting a scan.
const TFlagName NotifyStackFlags[] = {{0x1, L"SL_WATCH_TREE"}, {0, nullptr}};
// Chosen by major code alone, so it also applies to file system control minors other than a mount.
const TFlagName FileSystemControlStackFlags[] = {{0x1, L"SL_ALLOW_RAW_MOUNT"}, {0, nullptr}};
// Serves both device control majors. Read and write access are bits 0x1 and 0x4, with an unrelated
// flag between them, so 0x5 means that both were granted.
const TFlagName DeviceControlStackFlags[] = {
    {0x1, L"SL_READ_ACCESS_GRANTED"}, {0x2, L"SL_OVERRIDE_VERIFY_VOLUME"}, {0x4, L"SL_WRITE_ACCESS_GRANTED"},
    {0, nullptr},
};
// The bits are independent: 0x3 is an exclusive lock request that does not wait.
const TFlagName LockControlStackFlags[] = {{0x1, L"SL_FAIL_IMMEDIATELY"}, {0x2, L"SL_EXCLUSIVE_LOCK"}, {0, nullptr}};

}  // namespace

// The -20 belongs to the order of IrpMajors: code 0 becomes index 20, IRP_MJ_CREATE. Adding an
// element at the front of the array means lowering this number by one as well.
const TNameTable IrpMajorNames = MakeTable(-20, IrpMajors);
// This and the tables below start at code 0. Where the numbering begins at 1, the array carries an
// empty first element instead of a different first code.
const TNameTable FastIoNames = MakeTable(0, FastIo);
const TNameTable FastIoPossibleNames = MakeTable(0, FastIoPossible);
const TNameTable CreateDispositionNames = MakeTable(0, CreateDispositions);
const TNameTable CreateResultNames = MakeTable(0, CreateResults);
const TNameTable FileInformationClassNames = MakeTable(0, FileInformationClasses);
const TNameTable FsInformationClassNames = MakeTable(0, FsInformationClasses);
const TNameTable DeviceTypeNames = MakeTable(0, DeviceTypes);
const TNameTable DriveTypeNames = MakeTable(0, DriveTypes);
const TNameTable TopLevelIrpNames = MakeTable(0, TopLevelIrps);

// Null means that the major has no minor names at all, and GetIrpName then prints a nonzero minor
// as a number. The parameter is unsigned, so a caller holding a signed code must sort out the
// negative ones first, as GetIrpName does.
const TNameTable* GetIrpMinorNames(uint8_t major)
{
    switch (major) {
    case IrpMjRead:
    case IrpMjWrite: return &ReadWriteMinorNames;
    case IrpMjDirectoryControl: return &DirectoryControlMinorNames;
    case IrpMjFileSystemControl: return &FileSystemControlMinorNames;
    case IrpMjDeviceControl: return &DeviceControlMinorNames;
    case IrpMjLockControl: return &LockControlMinorNames;
    case IrpMjPower: return &PowerMinorNames;
    case IrpMjSystemControl: return &SystemControlMinorNames;
    case IrpMjPnp: return &PnpMinorNames;
    default: return nullptr;
    }
}

// The minor code matters only for directory control. Null means that no flag names are known for
// the request. Test for it before passing the result to AppendFlagNames or FormatFlagNames, which
// read the first row without a check once they look for names.
const TFlagName* GetStackFlagNames(uint8_t major, uint8_t minor)
{
    switch (major) {
    case IrpMjCreate:
    case IrpMjCreateNamedPipe: return CreateStackFlags;
    case IrpMjRead:
    case IrpMjWrite: return ReadWriteStackFlags;
    // Only the query forms have named flags; setting attributes or quotas falls to the default.
    case IrpMjQueryEa:
    case IrpMjQueryQuota: return QueryStackFlags;
    case IrpMjDirectoryControl:
        if (minor == IrpMnQueryDirectory)
            return QueryStackFlags;
        // Directory control minors other than these two get no table, since bit 0x1 could not be
        // interpreted.
        return minor == IrpMnNotifyChangeDirectory ? NotifyStackFlags : nullptr;
    case IrpMjFileSystemControl: return FileSystemControlStackFlags;
    case IrpMjDeviceControl:
    case IrpMjInternalDeviceControl: return DeviceControlStackFlags;
    case IrpMjLockControl: return LockControlStackFlags;
    default: return nullptr;
    }
}

// Each row is a single bit, and the row order is the order of the printed names: 0x43 gives
// "IRP_NOCACHE|IRP_PAGING_IO|IRP_INPUT_OPERATION". Bits above 0x2000 have no row and are shown in
// hexadecimal.
const TFlagName IrpFlagNames[] = {
    {0x1, L"IRP_NOCACHE"},
    {0x2, L"IRP_PAGING_IO"},
    {0x4, L"IRP_SYNCHRONOUS_API"},
    {0x8, L"IRP_ASSOCIATED_IRP"},
    {0x10, L"IRP_BUFFERED_IO"},
    {0x20, L"IRP_DEALLOCATE_BUFFER"},
    {0x40, L"IRP_INPUT_OPERATION"},
    {0x80, L"IRP_CREATE_OPERATION"},
    {0x100, L"IRP_READ_OPERATION"},
    {0x200, L"IRP_WRITE_OPERATION"},
    {0x400, L"IRP_CLOSE_OPERATION"},
    {0x800, L"IRP_DEFER_IO_COMPLETION"},
    {0x1000, L"IRP_OB_QUERY_NAME"},
    {0x2000, L"IRP_HOLD_DEVICE_QUEUE"},
    {0, nullptr},
};

// Covers the 25 bits from 0x1 to 0x1000000 without a gap, so only the top seven bits can be left
// as a number. FormatFlagNames turns 0x42 into "FO_SYNCHRONOUS_IO FO_CACHE_SUPPORTED ", with the
// trailing space.
const TFlagName FileObjectFlagNames[] = {
    {0x1, L"FO_FILE_OPEN"},
    {0x2, L"FO_SYNCHRONOUS_IO"},
    {0x4, L"FO_ALERTABLE_IO"},
    {0x8, L"FO_NO_INTERMEDIATE_BUFFERING"},
    {0x10, L"FO_WRITE_THROUGH"},
    {0x20, L"FO_SEQUENTIAL_ONLY"},
    {0x40, L"FO_CACHE_SUPPORTED"},
    {0x80, L"FO_NAMED_PIPE"},
    {0x100, L"FO_STREAM_FILE"},
    {0x200, L"FO_MAILSLOT"},
    {0x400, L"FO_GENERATE_AUDIT_ON_CLOSE"},
    {0x800, L"FO_DIRECT_DEVICE_OPEN"},
    {0x1000, L"FO_FILE_MODIFIED"},
    {0x2000, L"FO_FILE_SIZE_CHANGED"},
    {0x4000, L"FO_CLEANUP_COMPLETE"},
    {0x8000, L"FO_TEMPORARY_FILE"},
    {0x10000, L"FO_DELETE_ON_CLOSE"},
    {0x20000, L"FO_OPENED_CASE_SENSITIVE"},
    {0x40000, L"FO_HANDLE_CREATED"},
    {0x80000, L"FO_FILE_FAST_IO_READ"},
    {0x100000, L"FO_RANDOM_ACCESS"},
    {0x200000, L"FO_FILE_OPEN_CANCELLED"},
    {0x400000, L"FO_VOLUME_OPEN"},
    {0x800000, L"FO_FILE_OBJECT_HAS_EXTENSION"},
    {0x1000000, L"FO_REMOTE_ORIGIN"},
    {0, nullptr},
};

// The eight rows fill one byte completely, so a value up to 0xFF never leaves a remainder when the
// buffer has room.
const TFlagName FcbFlagNames[] = {
    {0x1, L"FSRTL_FLAG_FILE_MODIFIED"},
    {0x2, L"FSRTL_FLAG_FILE_LENGTH_CHANGED"},
    {0x4, L"FSRTL_FLAG_LIMIT_MODIFIED_PAGES"},
    {0x8, L"FSRTL_FLAG_ACQUIRE_MAIN_RSRC_EX"},
    {0x10, L"FSRTL_FLAG_ACQUIRE_MAIN_RSRC_SH"},
    {0x20, L"FSRTL_FLAG_USER_MAPPED_FILE"},
    {0x40, L"FSRTL_FLAG_ADVANCED_HEADER"},
    {0x80, L"FSRTL_FLAG_EOF_ADVANCE_ACTIVE"},
    {0, nullptr},
};

// A second flag field with its own meanings: 0x1 is not the "modified" bit of FcbFlagNames, so the
// two values must not be combined before printing.
const TFlagName FcbFlags2Names[] = {
    {0x1, L"FSRTL_FLAG2_DO_MODIFIED_WRITE"},
    {0x2, L"FSRTL_FLAG2_SUPPORTS_FILTER_CONTEXTS"},
    {0x4, L"FSRTL_FLAG2_PURGE_WHEN_MAPPED"},
    {0, nullptr},
};

// Bits 0x10000 to 0x80000 have no row, and neither has the top byte. In a create request's stack
// location that byte holds the disposition, which CreateDispositionNames describes. If it is left
// in the value, it appears as a remainder: 0x01000020 gives
// "FILE_SYNCHRONOUS_IO_NONALERT|01000000".
const TFlagName CreateOptionNames[] = {
    {0x1, L"FILE_DIRECTORY_FILE"},
    {0x2, L"FILE_WRITE_THROUGH"},
    {0x4, L"FILE_SEQUENTIAL_ONLY"},
    {0x8, L"FILE_NO_INTERMEDIATE_BUFFERING"},
    {0x10, L"FILE_SYNCHRONOUS_IO_ALERT"},
    {0x20, L"FILE_SYNCHRONOUS_IO_NONALERT"},
    {0x40, L"FILE_NON_DIRECTORY_FILE"},
    {0x80, L"FILE_CREATE_TREE_CONNECTION"},
    {0x100, L"FILE_COMPLETE_IF_OPLOCKED"},
    {0x200, L"FILE_NO_EA_KNOWLEDGE"},
    {0x400, L"FILE_OPEN_FOR_RECOVERY"},
    {0x800, L"FILE_RANDOM_ACCESS"},
    {0x1000, L"FILE_DELETE_ON_CLOSE"},
    {0x2000, L"FILE_OPEN_BY_FILE_ID"},
    {0x4000, L"FILE_OPEN_FOR_BACKUP_INTENT"},
    {0x8000, L"FILE_NO_COMPRESSION"},
    {0x100000, L"FILE_RESERVE_OPFILTER"},
    {0x200000, L"FILE_OPEN_REPARSE_POINT"},
    {0x400000, L"FILE_OPEN_NO_RECALL"},
    {0x800000, L"FILE_OPEN_FOR_FREE_SPACE_QUERY"},
    {0, nullptr},
};

// The generic rights come last, highest bit first.
const TFlagName DesiredAccessNames[] = {
    {0x1, L"FILE_READ_DATA/FILE_LIST_DIRECTORY"},
    {0x2, L"FILE_WRITE_DATA/FILE_ADD_FILE"},
    {0x4, L"FILE_APPEND_DATA/FILE_ADD_SUBDIRECTORY"},
    {0x8, L"FILE_READ_EA"},
    {0x10, L"FILE_WRITE_EA"},
    {0x20, L"FILE_EXECUTE/FILE_TRAVERSE"},
    {0x40, L"FILE_DELETE_CHILD"},
    {0x80, L"FILE_READ_ATTRIBUTES"},
    {0x100, L"FILE_WRITE_ATTRIBUTES"},
    {0x10000, L"DELETE"},
    {0x20000, L"READ_CONTROL"},
    {0x40000, L"WRITE_DAC"},
    {0x80000, L"WRITE_OWNER"},
    {0x100000, L"SYNCHRONIZE"},
    {0x80000000, L"GENERIC_READ"},
    {0x40000000, L"GENERIC_WRITE"},
    {0x20000000, L"GENERIC_EXECUTE"},
    {0x10000000, L"GENERIC_ALL"},
    {0, nullptr},
};

// There is no row for 0x8, so 0x28 is printed as "FILE_ATTRIBUTE_ARCHIVE|00000008". A normal file
// has its own bit, 0x80, while a value of 0 prints as "0".
const TFlagName FileAttributeNames[] = {
    {0x1, L"FILE_ATTRIBUTE_READONLY"},
    {0x2, L"FILE_ATTRIBUTE_HIDDEN"},
    {0x4, L"FILE_ATTRIBUTE_SYSTEM"},
    {0x10, L"FILE_ATTRIBUTE_DIRECTORY"},
    {0x20, L"FILE_ATTRIBUTE_ARCHIVE"},
    {0x40, L"FILE_ATTRIBUTE_DEVICE"},
    {0x80, L"FILE_ATTRIBUTE_NORMAL"},
    {0x100, L"FILE_ATTRIBUTE_TEMPORARY"},
    {0x200, L"FILE_ATTRIBUTE_SPARSE_FILE"},
    {0x400, L"FILE_ATTRIBUTE_REPARSE_POINT"},
    {0x800, L"FILE_ATTRIBUTE_COMPRESSED"},
    {0x1000, L"FILE_ATTRIBUTE_OFFLINE"},
    {0x2000, L"FILE_ATTRIBUTE_NOT_CONTENT_INDEXED"},
    {0x4000, L"FILE_ATTRIBUTE_ENCRYPTED"},
    {0, nullptr},
};

// A value of 0 means that the opener shares nothing; it prints as "0", because the flag functions
// handle zero before reading a table.
const TFlagName ShareAccessNames[] = {
    {0x1, L"FILE_SHARE_READ"}, {0x2, L"FILE_SHARE_WRITE"}, {0x4, L"FILE_SHARE_DELETE"}, {0, nullptr},
};

// Thirty single bits, 0x1 to 0x20000000. TRANSACTION_NOTIFY_ENLIST_MASK is one bit like the rest
// in spite of its name, so it does not swallow other bits when it is cleared from the value. The
// two highest bits have no row.
const TFlagName TransactionNotifyNames[] = {
    {0x1, L"TRANSACTION_NOTIFY_PREPREPARE"},
    {0x2, L"TRANSACTION_NOTIFY_PREPARE"},
    {0x4, L"TRANSACTION_NOTIFY_COMMIT"},
    {0x8, L"TRANSACTION_NOTIFY_ROLLBACK"},
    {0x10, L"TRANSACTION_NOTIFY_PREPREPARE_COMPLETE"},
    {0x20, L"TRANSACTION_NOTIFY_PREPARE_COMPLETE"},
    {0x40, L"TRANSACTION_NOTIFY_COMMIT_COMPLETE"},
    {0x80, L"TRANSACTION_NOTIFY_ROLLBACK_COMPLETE"},
    {0x100, L"TRANSACTION_NOTIFY_RECOVER"},
    {0x200, L"TRANSACTION_NOTIFY_SINGLE_PHASE_COMMIT"},
    {0x400, L"TRANSACTION_NOTIFY_DELEGATE_COMMIT"},
    {0x800, L"TRANSACTION_NOTIFY_RECOVER_QUERY"},
    {0x1000, L"TRANSACTION_NOTIFY_ENLIST_PREPREPARE"},
    {0x2000, L"TRANSACTION_NOTIFY_LAST_RECOVER"},
    {0x4000, L"TRANSACTION_NOTIFY_INDOUBT"},
    {0x8000, L"TRANSACTION_NOTIFY_PROPAGATE_PULL"},
    {0x10000, L"TRANSACTION_NOTIFY_PROPAGATE_PUSH"},
    {0x20000, L"TRANSACTION_NOTIFY_MARSHAL"},
    {0x40000, L"TRANSACTION_NOTIFY_ENLIST_MASK"},
    {0x80000, L"TRANSACTION_NOTIFY_SAVEPOINT"},
    {0x100000, L"TRANSACTION_NOTIFY_SAVEPOINT_COMPLETE"},
    {0x200000, L"TRANSACTION_NOTIFY_CLEAR_SAVEPOINT"},
    {0x400000, L"TRANSACTION_NOTIFY_CLEAR_ALL_SAVEPOINTS"},
    {0x800000, L"TRANSACTION_NOTIFY_ROLLBACK_SAVEPOINT"},
    {0x1000000, L"TRANSACTION_NOTIFY_RM_DISCONNECTED"},
    {0x2000000, L"TRANSACTION_NOTIFY_TM_ONLINE"},
    {0x4000000, L"TRANSACTION_NOTIFY_COMMIT_REQUEST"},
    {0x8000000, L"TRANSACTION_NOTIFY_PROMOTE"},
    {0x10000000, L"TRANSACTION_NOTIFY_PROMOTE_NEW"},
    {0x20000000, L"TRANSACTION_NOTIFY_REQUEST_OUTCOME"},
    {0, nullptr},
};

// The masks are selection bits and not NTSTATUS values: 0x10 selects STATUS_ACCESS_DENIED, whose
// status code is 0xC0000022. A status must therefore be translated to its bit before it is
// compared with such a mask. The top bit is labelled for the remaining statuses, so 0x80000011
// reads "STATUS_SUCCESS|STATUS_ACCESS_DENIED|<other>".
const TFlagName StatusFilterNames[] = {
    {0x1, L"STATUS_SUCCESS"},
    {0x2, L"STATUS_OBJECT_NAME_NOT_FOUND"},
    {0x4, L"STATUS_OBJECT_NAME_COLLISION"},
    {0x8, L"STATUS_SHARING_VIOLATION"},
    {0x10, L"STATUS_ACCESS_DENIED"},
    {0x80000000, L"<other>"},
    {0, nullptr},
};
