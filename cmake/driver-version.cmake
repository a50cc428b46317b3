# Writes the driver's version resource with a build number taken from the clock, so
# that every build carries a newer version than the one before (the program's
# installer replaces an installed driver only by a newer one).
#   cmake -DOUTPUT=<file.rc> -DNAME=<file name> -DDESCRIPTION=<text> -P driver-version.cmake
string(TIMESTAMP seconds "%s" UTC)
math(EXPR days "(${seconds} - 1577836800) / 86400")         # since 2020-01-01
math(EXPR halfMinutes "(${seconds} % 86400) / 2")
set(version "1,6000,${days},${halfMinutes}")
set(text "1.6000.${days}.${halfMinutes}")
file(WRITE ${OUTPUT}.new "#include <winver.h>
1 VERSIONINFO
FILEVERSION ${version}
PRODUCTVERSION ${version}
FILETYPE VFT_DRV
FILESUBTYPE VFT2_DRV_SYSTEM
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904B0\"
    BEGIN
      VALUE \"FileDescription\", \"${DESCRIPTION}\"
      VALUE \"FileVersion\", \"${text}\"
      VALUE \"OriginalFilename\", \"${NAME}\"
      VALUE \"ProductName\", \"Vantrel\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
