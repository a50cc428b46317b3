// Symbolic names of request codes, flag words and enumerations, as the driver
// kits spell them.
#pragma once
#include <cstdint>

// A name table: Names[i] names code First + i; an empty element is null.
struct TNameTable {
    int32_t First;
    uint32_t Count;
    const wchar_t* const* Names;
};

// One row of a flag table; a table ends with a row whose Value is 0.
struct TFlagName {
    uint32_t Value;
    const wchar_t* Name;
};

extern const TNameTable IrpMajorNames;  // codes -20 to 27
extern const TNameTable FastIoNames;    // codes 1 to 22
extern const TNameTable FastIoPossibleNames;
extern const TNameTable CreateDispositionNames;
extern const TNameTable CreateResultNames;
extern const TNameTable FileInformationClassNames;
extern const TNameTable FsInformationClassNames;
extern const TNameTable DeviceTypeNames;
extern const TNameTable DriveTypeNames;
extern const TNameTable TopLevelIrpNames;

// The minor-code table of an IRP major code, or null when the major has none.
const TNameTable* GetIrpMinorNames(uint8_t major);

extern const TFlagName IrpFlagNames[];
extern const TFlagName FileObjectFlagNames[];
extern const TFlagName FcbFlagNames[];
extern const TFlagName FcbFlags2Names[];
extern const TFlagName CreateOptionNames[];
extern const TFlagName DesiredAccessNames[];
extern const TFlagName FileAttributeNames[];
extern const TFlagName ShareAccessNames[];
extern const TFlagName TransactionNotifyNames[];
extern const TFlagName StatusFilterNames[];

// The stack-location flag table for a request, or null when its code has none
// (IRP_MJ_DIRECTORY_CONTROL is chosen by its minor code).
const TFlagName* GetStackFlagNames(uint8_t major, uint8_t minor);

// Labels: string-table numbers written in front of a printed value.
constexpr uint32_t LabelStackFlags = 41;
constexpr uint32_t LabelCreateOptions = 42;
constexpr uint32_t LabelShareAccess = 43;
constexpr uint32_t LabelDesiredAccess = 44;
constexpr uint32_t LabelFileAttributes = 45;
constexpr uint32_t LabelIrpFlags = 47;
constexpr uint32_t LabelCreateResult = 51;
constexpr uint32_t LabelFileObjectFlags = 64;
constexpr uint32_t LabelFcbFlags = 65;
constexpr uint32_t LabelFcbFlags2 = 66;
constexpr uint32_t LabelFastIoPossible = 67;
constexpr uint32_t LabelDeviceType = 103;
constexpr uint32_t LabelTransactionOperation = 152;

// IRP major codes the decoders pick tables by.
constexpr uint8_t IrpMjCreate = 0x00;
constexpr uint8_t IrpMjCreateNamedPipe = 0x01;
constexpr uint8_t IrpMjRead = 0x03;
constexpr uint8_t IrpMjWrite = 0x04;
constexpr uint8_t IrpMjQueryInformation = 0x05;
constexpr uint8_t IrpMjSetInformation = 0x06;
constexpr uint8_t IrpMjQueryEa = 0x07;
constexpr uint8_t IrpMjQueryVolumeInformation = 0x0A;
constexpr uint8_t IrpMjSetVolumeInformation = 0x0B;
constexpr uint8_t IrpMjDirectoryControl = 0x0C;
constexpr uint8_t IrpMjFileSystemControl = 0x0D;
constexpr uint8_t IrpMjDeviceControl = 0x0E;
constexpr uint8_t IrpMjInternalDeviceControl = 0x0F;
constexpr uint8_t IrpMjLockControl = 0x11;
constexpr uint8_t IrpMjPower = 0x16;
constexpr uint8_t IrpMjSystemControl = 0x17;
constexpr uint8_t IrpMjQueryQuota = 0x19;
constexpr uint8_t IrpMjPnp = 0x1B;
constexpr uint8_t TransactionNotifyCode = 0xD8;
constexpr uint8_t IrpMjVolumeMount = 0xED;       // -19
constexpr uint8_t IrpMjNetworkQueryOpen = 0xF2;  // -14

constexpr uint8_t IrpMnQueryDirectory = 1;
constexpr uint8_t IrpMnNotifyChangeDirectory = 2;
constexpr uint8_t IrpMnUserFsRequest = 0;
constexpr uint8_t IrpMnMountVolume = 1;
