; The Windows installer, built on Debian with makensis (package nsis):
;   makensis -V2 -DVMC_EXE=<path of vellmoor-movie-converter.exe> \
;       -DVMC_CATALOGUES=<folder holding <language>/vellmoor-movie-converter.mo> \
;       -DVMC_VERSION=<major.minor.patch> -DVMC_OUTFILE=<installer to write> \
;       packaging/windows/vellmoor-movie-converter.nsi
; It installs the program, its catalogues under languages\<language>\ (a place the program searches
; beside itself) and the licence, with a Start-menu shortcut and an uninstaller.
; Give absolute paths: makensis works in this script's folder, which the paths below start from.

!macro VMC_REQUIRE define
    !ifndef ${define}
        !error "makensis needs -D${define}=..."
    !endif
!macroend
!insertmacro VMC_REQUIRE VMC_EXE
!insertmacro VMC_REQUIRE VMC_CATALOGUES
!insertmacro VMC_REQUIRE VMC_VERSION
!insertmacro VMC_REQUIRE VMC_OUTFILE

; 64-bit like the program, so it also runs under a wine without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define VMC_NAME "Vellmoor Movie Converter"
!define VMC_PROGRAM "vellmoor-movie-converter"
!define VMC_PUBLISHER "Vellmoor Movie Converter developers"
!define VMC_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VellmoorMovieConverter"
!define VMC_SHORTCUT "$SMPROGRAMS\${VMC_NAME}.lnk"

Name "${VMC_NAME}"
OutFile "${VMC_OUTFILE}"
InstallDir "$PROGRAMFILES64\${VMC_NAME}"
InstallDirRegKey HKLM "${VMC_UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VMC_VERSION}.0"
VIAddVersionKey ProductName "${VMC_NAME}"
VIAddVersionKey ProductVersion "${VMC_VERSION}"
VIAddVersionKey FileVersion "${VMC_VERSION}"
VIAddVersionKey FileDescription "${VMC_NAME} installer"
VIAddVersionKey CompanyName "${VMC_PUBLISHER}"
VIAddVersionKey LegalCopyright "GPL-3.0-or-later"

; The licence page and the installed LICENSE.txt: the note on Qt, then the GPL, with Windows line ends.
!tempfile VMC_LICENCE_TEXT
!system `sed 's/$/$\r/' "notice.txt" "../../LICENSE" > "${VMC_LICENCE_TEXT}"` = 0

!include MUI2.nsh
!include LogicLib.nsh
!define MUI_ICON "../../src/app/windows/vellmoor.ico"
!define MUI_UNICON "../../src/app/windows/vellmoor.ico"
!define MUI_ABORTWARNING

; The GPL grants rights and asks for no consent, so the page informs and does not gate.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to install or run the program; it \
applies when you copy, change or pass the program on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${VMC_LICENCE_TEXT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The encoder is not shipped, and without it every conversion fails with code 2 (file not found).
!define MUI_FINISHPAGE_TITLE "One more step: ffmpeg.exe"
!define MUI_FINISHPAGE_TEXT "${VMC_NAME} is installed in$\r$\n$INSTDIR$\r$\n$\r$\n\
It converts with the encoder ffmpeg.exe, which is not included. The program runs ffmpeg.exe from \
the folder it is started in: the Start-menu shortcut starts it in the folder above, so put \
ffmpeg.exe there. Started in any other way, it looks in whatever folder it was started from.\
$\r$\n$\r$\nA box saying $\"Failed to execute ..., error code: 2$\" means that ffmpeg.exe is missing \
from that folder."
!define MUI_FINISHPAGE_NOREBOOTSUPPORT
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section
    ; The shortcut is for every user, as the program is.
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=${VMC_PROGRAM}.exe" "${VMC_EXE}"
    File "/oname=LICENSE.txt" "${VMC_LICENCE_TEXT}"
    SetOutPath "$INSTDIR\languages"
    File /r "${VMC_CATALOGUES}/${VMC_PROGRAM}.mo"

    ; The shortcut's working folder is the current output folder: the one that should hold ffmpeg.exe.
    SetOutPath "$INSTDIR"
    CreateShortcut "${VMC_SHORTCUT}" "$INSTDIR\${VMC_PROGRAM}.exe" "" "$INSTDIR\${VMC_PROGRAM}.exe" 0

    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "DisplayName" "${VMC_NAME}"
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "DisplayVersion" "${VMC_VERSION}"
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "Publisher" "${VMC_PUBLISHER}"
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${VMC_PROGRAM}.exe"
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
    WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
    WriteRegDWORD HKLM "${VMC_UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${VMC_UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there and nothing else: ffmpeg.exe or other files of the user's keep
; their folder, which then stays.
Section "Uninstall"
    SetShellVarContext all
    Delete "${VMC_SHORTCUT}"
    Delete "$INSTDIR\${VMC_PROGRAM}.exe"
    Delete "$INSTDIR\LICENSE.txt"
    FindFirst $0 $1 "$INSTDIR\languages\*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
            Delete "$INSTDIR\languages\$1\${VMC_PROGRAM}.mo"
            RMDir "$INSTDIR\languages\$1"
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    RMDir "$INSTDIR\languages"
    DeleteRegKey HKLM "${VMC_UNINSTALL_KEY}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd

!delfile "${VMC_LICENCE_TEXT}"
