#!/usr/bin/env python3
"""Writes the status and control-code name tables from the installed mingw-w64 headers.

    python3 src/format/generate_names.py [include-dir]

The include directory defaults to /usr/x86_64-w64-mingw32/include. The script reads
ntstatus.h and the I/O control headers, evaluates every NTSTATUS, IOCTL_, FSCTL_ and
SMART_ definition (CTL_CODE included) and writes status_table.cpp and
control_code_table.cpp beside itself. Both outputs are checked in, so that a build never
parses headers; rerun the script after a toolchain upgrade and review the diff.
"""
import os
import re
import sys

INCLUDE = sys.argv[1] if len(sys.argv) > 1 else "/usr/x86_64-w64-mingw32/include"
HERE = os.path.dirname(os.path.abspath(__file__))

STATUS_HEADERS = ["ntstatus.h"]
CONTROL_HEADERS = [
    "devioctl.h", "winioctl.h", "ntddbeep.h", "ntddcdrm.h", "ntddcdvd.h", "ntddscsi.h", "ntdddisk.h",
    "ntddkbd.h", "ntdd8042.h", "ntddmou.h", "ntddpar.h", "ntddndis.h", "ntddser.h", "ntddtape.h",
    "ntddtdi.h", "ntdd1394.h", "poclass.h", "ntddmodm.h", "ntddstor.h", "ntddchgr.h", "winsmcrd.h",
    "ntddvol.h", "ks.h", "ddk/ntifs.h", "ddk/ntddk.h", "ddk/wdm.h", "ddk/scsi.h",
]

METHOD_BUFFERED, METHOD_IN_DIRECT, METHOD_OUT_DIRECT, METHOD_NEITHER = 0, 1, 2, 3
ANY, READ, WRITE = 0, 1, 2


def ctl_code(device_type, function, method, access):
    return (device_type << 16) | (access << 14) | (function << 2) | method


# Small constants of the same headers that are named when one comes as a control
# code, and codes the Windows headers define but the installed ones lack.
EXTRA_CONTROL_CODES = {
    "IOCTL_SCSI_BASE": 0x04,
    "IOCTL_PERF_GET_STATS": 0x10,
    "IOCTL_PERF_START_STAT": 0x11,
    "IOCTL_PERF_STOP_STAT": 0x12,
    "IOCTL_TAPE_BASE": 0x1F,
    "IOCTL_IP_RTCHANGE_NOTIFY_REQUEST": 0x65,
    "IOCTL_IP_ADDCHANGE_NOTIFY_REQUEST": 0x66,
    "IOCTL_ARP_SEND_REQUEST": 0x67,
    "IOCTL_IP_INTERFACE_INFO": 0x68,
    "IOCTL_IP_GET_BEST_INTERFACE": 0x69,
    "IOCTL_IP_UNIDIRECTIONAL_ADAPTER_ADDRESS": 0x6A,
    "IOCTL_VOLSNAP_FLUSH_AND_HOLD_WRITES": 0x0053C000,
    # CD-ROM (FILE_DEVICE_CD_ROM)
    "IOCTL_CDROM_EXCLUSIVE_ACCESS": ctl_code(0x02, 0x0017, METHOD_BUFFERED, READ | WRITE),
    "IOCTL_CDROM_GET_INQUIRY_DATA": ctl_code(0x02, 0x0019, METHOD_BUFFERED, READ),
    "IOCTL_CDROM_MEDIA_REMOVAL": ctl_code(0x02, 0x0201, METHOD_BUFFERED, READ),
    "IOCTL_CDROM_EJECT_MEDIA": ctl_code(0x02, 0x0202, METHOD_BUFFERED, READ),
    "IOCTL_CDROM_LOAD_MEDIA": ctl_code(0x02, 0x0203, METHOD_BUFFERED, READ),
    "IOCTL_CDROM_RESERVE": ctl_code(0x02, 0x0204, METHOD_BUFFERED, READ),
    "IOCTL_CDROM_RELEASE": ctl_code(0x02, 0x0205, METHOD_BUFFERED, READ),
    "IOCTL_CDROM_UNLOAD_DRIVER": ctl_code(0x02, 0x0402, METHOD_BUFFERED, READ),
    # Controller (FILE_DEVICE_CONTROLLER)
    "IOCTL_ATA_MINIPORT": ctl_code(0x04, 0x040D, METHOD_BUFFERED, READ | WRITE),
    # Disk (FILE_DEVICE_DISK)
    "IOCTL_DISK_COPY_DATA": ctl_code(0x07, 0x0019, METHOD_BUFFERED, READ | WRITE),
    "IOCTL_DISK_GET_WRITE_CACHE_STATE": ctl_code(0x07, 0x0037, METHOD_BUFFERED, READ),
    "IOCTL_DISK_INTERNAL_SET_NOTIFY": ctl_code(0x07, 0x0102, METHOD_NEITHER, ANY),
    "IOCTL_DISK_SIMBAD": ctl_code(0x07, 0x0400, METHOD_BUFFERED, READ | WRITE),
    # Parallel port (FILE_DEVICE_PARALLEL_PORT)
    "IOCTL_PAR_PING": ctl_code(0x16, 11, METHOD_BUFFERED, ANY),
    "IOCTL_PAR_ECP_HOST_RECOVERY": ctl_code(0x16, 13, METHOD_BUFFERED, ANY),
    "IOCTL_PAR_GET_READ_ADDRESS": ctl_code(0x16, 14, METHOD_BUFFERED, ANY),
    "IOCTL_PAR_GET_WRITE_ADDRESS": ctl_code(0x16, 15, METHOD_BUFFERED, ANY),
    "IOCTL_PAR_TEST": ctl_code(0x16, 20, METHOD_BUFFERED, ANY),
    # Tape (FILE_DEVICE_TAPE)
    "IOCTL_TAPE_MEDIA_REMOVAL": ctl_code(0x1F, 0x0201, METHOD_BUFFERED, READ),
    "IOCTL_TAPE_EJECT_MEDIA": ctl_code(0x1F, 0x0202, METHOD_BUFFERED, READ),
    "IOCTL_TAPE_LOAD_MEDIA": ctl_code(0x1F, 0x0203, METHOD_BUFFERED, READ),
    "IOCTL_TAPE_RESERVE": ctl_code(0x1F, 0x0204, METHOD_BUFFERED, READ),
    "IOCTL_TAPE_RELEASE": ctl_code(0x1F, 0x0205, METHOD_BUFFERED, READ),
    # Smart cards (FILE_DEVICE_SMARTCARD)
    "IOCTL_SMARTCARD_READ": ctl_code(0x31, 8, METHOD_BUFFERED, ANY),
    "IOCTL_SMARTCARD_WRITE": ctl_code(0x31, 9, METHOD_BUFFERED, ANY),
    # DVD and AACS (FILE_DEVICE_DVD)
    "IOCTL_AACS_READ_MEDIA_KEY_BLOCK_SIZE": ctl_code(0x33, 0x0430, METHOD_BUFFERED, READ),
    "IOCTL_AACS_READ_MEDIA_KEY_BLOCK": ctl_code(0x33, 0x0431, METHOD_BUFFERED, READ),
    "IOCTL_AACS_START_SESSION": ctl_code(0x33, 0x0432, METHOD_BUFFERED, READ),
    "IOCTL_AACS_END_SESSION": ctl_code(0x33, 0x0433, METHOD_BUFFERED, READ),
    "IOCTL_AACS_SEND_CERTIFICATE": ctl_code(0x33, 0x0434, METHOD_BUFFERED, READ),
    "IOCTL_AACS_GET_CERTIFICATE": ctl_code(0x33, 0x0435, METHOD_BUFFERED, READ),
    "IOCTL_AACS_GET_CHALLENGE_KEY": ctl_code(0x33, 0x0436, METHOD_BUFFERED, READ),
    "IOCTL_AACS_SEND_CHALLENGE_KEY": ctl_code(0x33, 0x0437, METHOD_BUFFERED, READ),
    "IOCTL_AACS_READ_VOLUME_ID": ctl_code(0x33, 0x0438, METHOD_BUFFERED, READ),
    "IOCTL_AACS_READ_SERIAL_NUMBER": ctl_code(0x33, 0x0439, METHOD_BUFFERED, READ),
    "IOCTL_AACS_READ_MEDIA_ID": ctl_code(0x33, 0x043A, METHOD_BUFFERED, READ),
    "IOCTL_AACS_READ_BINDING_NONCE": ctl_code(0x33, 0x043B, METHOD_BUFFERED, READ),
    "IOCTL_AACS_GENERATE_BINDING_NONCE": ctl_code(0x33, 0x043C, METHOD_BUFFERED, READ | WRITE),
    # Volumes (IOCTL_VOLUME_BASE 0x56)
    "IOCTL_VOLUME_GET_BC_PROPERTIES": ctl_code(0x56, 15, METHOD_BUFFERED, READ),
    "IOCTL_VOLUME_ALLOCATE_BC_STREAM": ctl_code(0x56, 16, METHOD_BUFFERED, READ | WRITE),
    "IOCTL_VOLUME_FREE_BC_STREAM": ctl_code(0x56, 17, METHOD_BUFFERED, READ | WRITE),
    "IOCTL_VOLUME_IS_DYNAMIC": ctl_code(0x56, 18, METHOD_BUFFERED, ANY),
    "IOCTL_VOLUME_PREPARE_FOR_CRITICAL_IO": ctl_code(0x56, 19, METHOD_BUFFERED, READ | WRITE),
    "IOCTL_VOLUME_QUERY_ALLOCATION_HINT": ctl_code(0x56, 20, METHOD_OUT_DIRECT, READ),
    "IOCTL_VOLUME_UPDATE_PROPERTIES": ctl_code(0x56, 21, METHOD_BUFFERED, ANY),
    "IOCTL_VOLUME_QUERY_MINIMUM_SHRINK_SIZE": ctl_code(0x56, 22, METHOD_BUFFERED, READ),
    "IOCTL_VOLUME_PREPARE_FOR_SHRINK": ctl_code(0x56, 23, METHOD_BUFFERED, READ | WRITE),
}

# Where a value has several names, these are the ones shown.
PREFERRED_STATUS = {0x00000000: "STATUS_SUCCESS", 0x00000080: "STATUS_ABANDONED"}
# Of the wait and abandoned-wait ranges only these values are named.
WAIT_NAMED = {0x1, 0x2, 0x3, 0x3F, 0x80, 0xBF}

DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)(?!\()\s+(.+?)\s*$")
FUNCTION = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\(([^)]*)\)\s*(.+?)\s*$")
CHARACTER = re.compile(r"'(.)'")
CAST = re.compile(r"\(\s*(?:NTSTATUS|DWORD|ULONG|LONG|HRESULT|UINT|ULONG32|int|unsigned\s+long|unsigned\s+int)\s*\)")
NUMBER = re.compile(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\b")
IDENT = re.compile(r"\b[A-Za-z_]\w*\b")


FUNCTIONS = {}


def read_defines(headers):
    """Object-like macros in file order; the first definition of a name wins.
    Function-like macros (CTL_CODE and its wrappers) go to FUNCTIONS."""
    defines = {}
    order = []
    for header in headers:
        path = os.path.join(INCLUDE, header)
        if not os.path.exists(path):
            continue
        text = open(path, encoding="latin-1").read().replace("\\\n", " ")
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        for line in text.splitlines():
            line = line.split("//")[0]
            function = FUNCTION.match(line)
            if function and function.group(1) not in FUNCTIONS:
                params = [p.strip() for p in function.group(2).split(",") if p.strip()]
                FUNCTIONS[function.group(1)] = (params, function.group(3))
                continue
            match = DEFINE.match(line)
            if match and match.group(1) not in defines:
                defines[match.group(1)] = match.group(2)
                order.append(match.group(1))
    return defines, order


def expand_functions(expression):
    """Replaces calls of function-like macros by their bodies, arguments substituted,
    until no call is left."""
    for _ in range(10):
        expanded = expand_once(expression)
        if expanded == expression:
            return expression
        expression = expanded
    raise ValueError("macro nesting")


def expand_once(expression):
    for name, (params, body) in FUNCTIONS.items():
        start = re.search(r"\b" + name + r"\s*\(", expression)
        while start:
            level, position, args, current = 1, start.end(), [], ""
            while level:
                c = expression[position]
                if c == "(":
                    level += 1
                elif c == ")":
                    level -= 1
                    if level == 0:
                        break
                if c == "," and level == 1:
                    args.append(current)
                    current = ""
                else:
                    current += c
                position += 1
            args.append(current)
            if len(args) != len(params):
                raise ValueError(name)
            text = body
            for param, arg in zip(params, args):
                text = re.sub(r"\b" + param + r"\b", "(" + arg + ")", text)
            expression = expression[:start.start()] + "(" + text + ")" + expression[position + 1:]
            start = re.search(r"\b" + name + r"\s*\(", expression)
    return expression


def evaluate(name, defines, seen=()):
    """The integer value of a macro, or None when it is not a constant expression."""
    if name in seen or name not in defines:
        return None

    def substitute(match):
        ident = match.group(0)
        value = evaluate(ident, defines, seen + (name,))
        if value is None:
            raise ValueError(ident)
        return str(value)

    try:
        expression = expand_functions(defines[name])
        expression = CAST.sub(" ", expression)
        expression = CHARACTER.sub(lambda m: str(ord(m.group(1))), expression)
        expression = NUMBER.sub(lambda m: m.group(1), expression)
        expression = IDENT.sub(substitute, expression)
        if not re.fullmatch(r"[\s0-9xXa-fA-F()|&<>+*~-]*", expression):
            return None
        value = eval(expression, {"__builtins__": {}}, {})
    except Exception:
        return None
    return value & 0xFFFFFFFF if isinstance(value, int) else None


def status_names():
    defines, order = read_defines(STATUS_HEADERS)
    by_value = {}
    for name in order:
        if not re.match(r"(STATUS|DBG|RPC_NT|EPT_NT)_", name) or name.startswith("STATUS_SEVERITY_"):
            continue
        value = evaluate(name, defines)
        if value is None:
            continue
        if value < 0x40 or 0x80 <= value < 0xC0:
            if value not in WAIT_NAMED and value != 0:
                continue
            if name in ("STATUS_WAIT_0", "STATUS_ABANDONED_WAIT_0"):
                continue
        by_value.setdefault(value, name)
    for value, name in PREFERRED_STATUS.items():
        by_value[value] = name
    by_value[0xFFFFFFFF] = "FAILURE"
    return by_value


def control_code_names():
    defines, order = read_defines(CONTROL_HEADERS)
    by_value = {}
    for name in order:
        if not re.match(r"(IOCTL|FSCTL|SMART)_", name):
            continue
        value = evaluate(name, defines)
        if value is None or value < 0x10000:
            continue  # base values and other partial constants
        by_value.setdefault(value, name)
    names = set(by_value.values())
    for name, value in EXTRA_CONTROL_CODES.items():
        if name not in names and value not in by_value:
            by_value[value] = name
    return by_value


def write_table(path, type_name, array_name, count_name, by_value):
    names = sorted(by_value.items())
    assert len({name for _, name in names}) == len(names), "a name is used twice"
    with open(path, "w") as out:
        out.write("// Generated by generate_names.py from the mingw-w64 headers; do not edit.\n")
        out.write("// Rerun: python3 src/format/generate_names.py\n")
        out.write('#include "format/code_names.h"\n\n')
        out.write(f"extern const {type_name} {array_name}[] = {{\n")
        for value, name in names:
            out.write(f'    {{0x{value:08X}, L"{name}"}},\n')
        out.write("};\n")
        out.write(f"extern const uint32_t {count_name} = {len(names)};\n")
    return len(names)


if __name__ == "__main__":
    statuses = write_table(os.path.join(HERE, "status_table.cpp"), "TCodeName", "StatusNames",
                           "StatusNameCount", status_names())
    codes = write_table(os.path.join(HERE, "control_code_table.cpp"), "TCodeName", "ControlCodeNames",
                        "ControlCodeNameCount", control_code_names())
    print(f"{statuses} status names, {codes} control-code names")
