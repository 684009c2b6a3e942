; The Windows installer, built on Debian with makensis (package nsis):
;   makensis -V2 -DVMC_EXE=<path of vellmoor-movie-converter.exe> \
;       -DVMC_CATALOGUES=<folder holding <language>/vellmoor-movie-converter.mo> \
;       -DVMC_TOOLKIT_TEXTS=<folder holding Qt's qtbase_<language>.qm> \
;       -DVMC_LICENCE=<licence text, Windows line ends> \
;       -DVMC_ENCODER=<path of the ffmpeg.exe that ships> -DVMC_ENCODER_LICENCES=<folder of its licences> \
;       -DVMC_VERSION=<major.minor.patch> -DVMC_OUTFILE=<installer to write> \
;       packaging/windows/vellmoor-movie-converter.nsi
; It installs the program, its catalogues under languages\<language>\ and Qt's under translations\
; (places the program searches beside itself) and the licence, with a Start-menu shortcut and an
; uninstaller. It installs the ffmpeg.exe that ships with the program, with its licences under licenses\,
; or, picked on its page instead, an ffmpeg.exe the user already has; a silent install takes that one
; with /FFMPEG=<path>. An ffmpeg.exe already there is never replaced.
; Give absolute paths: makensis works in this script's folder, which the paths below start from.

!macro VMC_REQUIRE define
    !ifndef ${define}
        !error "makensis needs -D${define}=..."
    !endif
!macroend
!insertmacro VMC_REQUIRE VMC_EXE
!insertmacro VMC_REQUIRE VMC_CATALOGUES
!insertmacro VMC_REQUIRE VMC_TOOLKIT_TEXTS
!insertmacro VMC_REQUIRE VMC_LICENCE
!insertmacro VMC_REQUIRE VMC_ENCODER
!insertmacro VMC_REQUIRE VMC_ENCODER_LICENCES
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

!include MUI2.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!define MUI_ICON "../../src/app/windows/vellmoor.ico"
!define MUI_UNICON "../../src/app/windows/vellmoor.ico"
!define MUI_ABORTWARNING

Var FfmpegSource  ; the user's ffmpeg.exe to copy in: picked on its page or given as /FFMPEG=; empty for ours
Var FfmpegField
Var FfmpegOutcome  ; "kept" (the folder had one), "copied", "shipped" or "failed" (ours instead of the user's)
Var FinishTitle
Var FinishText
Var UninstallText

; True when $0 names a file (not a folder, not nothing).
!macro VMC_IS_FILE path result
    StrCpy ${result} 0
    ${If} ${FileExists} "${path}"
    ${AndIfNot} ${FileExists} "${path}\*.*"
        StrCpy ${result} 1
    ${EndIf}
!macroend

; The GPL grants rights and asks for no consent, so the page informs and does not gate.
!define MUI_PAGE_HEADER_TEXT "Licence, and where the source is offered"
!define MUI_PAGE_HEADER_SUBTEXT "${VMC_NAME} is free software under the GNU General Public License."
!define MUI_LICENSEPAGE_TEXT_TOP "Where the source of this program, of the Qt it links and of ffmpeg.exe is offered, then the licence:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to install or run the program; it \
applies when you copy, change or pass the program on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${VMC_LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
Page custom FfmpegPageShow FfmpegPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPagePrepare
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_NOREBOOTSUPPORT
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${VMC_NAME} is uninstalled"
!define MUI_FINISHPAGE_TEXT "$UninstallText"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; The value of the argument /FFMPEG=<path>, split as Windows splits a command line, so that both
; /FFMPEG="C:\a b\ffmpeg.exe" (as typed in a command prompt) and "/FFMPEG=C:\a b\ffmpeg.exe" (as a
; program quotes a whole argument) give the path; empty without one.
Function FfmpegOption
    StrCpy $FfmpegSource ""
    System::Call 'kernel32::GetCommandLineW() p .r0'
    System::Call 'shell32::CommandLineToArgvW(p r0, *i 0 r1) p .r2'
    ${If} $2 P<> 0
        StrCpy $3 1
        ${DoWhile} $3 < $1
            IntPtrOp $4 $3 * ${NSIS_PTR_SIZE}
            IntPtrOp $4 $2 + $4
            System::Call '*$4(p .r5)'
            System::Call 'kernel32::lstrcpynW(w .r6, p r5, i ${NSIS_MAX_STRLEN})'
            StrCpy $7 $6 8
            ${If} $7 == "/FFMPEG="
                StrCpy $FfmpegSource $6 "" 8
            ${EndIf}
            IntOp $3 $3 + 1
        ${Loop}
        System::Call 'kernel32::LocalFree(p r2)'
    ${EndIf}
FunctionEnd

Function .onInit
    Call FfmpegOption
    ; Asked for in a silent install, a missing file must not end in what looks like success.
    ${If} ${Silent}
    ${AndIf} $FfmpegSource != ""
        !insertmacro VMC_IS_FILE "$FfmpegSource" $1
        ${If} $1 == 0
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; Skipped when the install folder holds an ffmpeg.exe already: it is the user's, and it stays.
Function FfmpegPageShow
    ${If} ${FileExists} "$INSTDIR\ffmpeg.exe"
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "The encoder ffmpeg.exe" "Install the ffmpeg.exe that comes with the program, or one that you already have."
    nsDialogs::Create 1018
    Pop $0
    ${If} $0 == error
        Abort
    ${EndIf}
    ${NSD_CreateLabel} 0 0 100% 64u "${VMC_NAME} converts with ffmpeg.exe, the encoder of the \
FFmpeg project: a free program of its own, under the GNU GPL, which comes with this installer.$\r$\n$\r$\n\
The program runs ffmpeg.exe from its own folder, $INSTDIR, which only an administrator may change. \
If you would rather use an ffmpeg.exe of your own, pick it here and the installer copies it there instead."
    Pop $0
    ${NSD_CreateFileRequest} 0 70u 78% 12u "$FfmpegSource"
    Pop $FfmpegField
    ${NSD_CreateBrowseButton} 80% 69u 20% 14u "Browse..."
    Pop $0
    ${NSD_OnClick} $0 FfmpegBrowse
    ${NSD_CreateLabel} 0 90u 100% 40u "Leave the field empty to install the ffmpeg.exe that comes with \
the program."
    Pop $0
    ${NSD_SetFocus} $FfmpegField
    nsDialogs::Show
FunctionEnd

Function FfmpegBrowse
    ${NSD_GetText} $FfmpegField $0
    nsDialogs::SelectFileDialog open "$0" "ffmpeg.exe|ffmpeg.exe|Programs (*.exe)|*.exe"
    Pop $0
    ${If} $0 != ""
        ${NSD_SetText} $FfmpegField $0
    ${EndIf}
FunctionEnd

Function FfmpegPageLeave
    ${NSD_GetText} $FfmpegField $0
    ${If} $0 != ""
        !insertmacro VMC_IS_FILE "$0" $1
        ${If} $1 == 0
            MessageBox MB_OK|MB_ICONEXCLAMATION "There is no file$\r$\n$0$\r$\nPick ffmpeg.exe, or leave \
the field empty to install the one that comes with the program."
            Abort
        ${EndIf}
    ${EndIf}
    StrCpy $FfmpegSource $0
FunctionEnd

Section
    ; The shortcut is for every user, as the program is.
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=${VMC_PROGRAM}.exe" "${VMC_EXE}"
    File "/oname=LICENSE.txt" "${VMC_LICENCE}"
    SetOutPath "$INSTDIR\languages"
    File /r "${VMC_CATALOGUES}/${VMC_PROGRAM}.mo"
    SetOutPath "$INSTDIR\translations"
    File "${VMC_TOOLKIT_TEXTS}/qtbase_*.qm"

    SetOutPath "$INSTDIR\licenses"
    File "${VMC_ENCODER_LICENCES}/*"

    StrCpy $FfmpegOutcome "shipped"
    ${If} ${FileExists} "$INSTDIR\ffmpeg.exe"
        StrCpy $FfmpegOutcome "kept"
    ${ElseIf} $FfmpegSource != ""
        ; Fails rather than replaces, should one appear meanwhile.
        System::Call 'kernel32::CopyFileW(w "$FfmpegSource", w "$INSTDIR\ffmpeg.exe", i 1) i .r0'
        ${If} $0 != 0
            StrCpy $FfmpegOutcome "copied"
        ${Else}
            ; The program still converts, with ours; the exit code tells a silent install's caller.
            StrCpy $FfmpegOutcome "failed"
            SetErrorLevel 2
        ${EndIf}
    ${EndIf}
    ${If} $FfmpegOutcome == "shipped"
    ${OrIf} $FfmpegOutcome == "failed"
        SetOutPath "$INSTDIR"
        SetOverwrite off  ; never over one that appeared meanwhile
        File "/oname=ffmpeg.exe" "${VMC_ENCODER}"
        SetOverwrite on
        ; The uninstaller takes ffmpeg.exe away only while it is still this very file, not one the
        ; user put in its place.
        GetFileTime "$INSTDIR\ffmpeg.exe" $1 $2
        FileOpen $0 "$INSTDIR\ffmpeg.exe" r
        FileSeek $0 0 END $3
        FileClose $0
        WriteRegStr HKLM "${VMC_UNINSTALL_KEY}" "ShippedEncoder" "$1 $2 $3"
    ${EndIf}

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

Function FinishPagePrepare
    StrCpy $FinishTitle "${VMC_NAME} is installed"
    ${If} $FfmpegOutcome == "kept"
        StrCpy $FinishTitle "${VMC_NAME} is installed"
        StrCpy $FinishText "${VMC_NAME} is installed in$\r$\n$INSTDIR$\r$\n$\r$\nThat folder holds \
ffmpeg.exe already, which was kept as it was. The Start-menu shortcut starts the program there, so \
you can convert at once."
    ${ElseIf} $FfmpegOutcome == "copied"
        StrCpy $FinishText "${VMC_NAME} is installed in$\r$\n$INSTDIR$\r$\n$\r$\nffmpeg.exe was copied \
there from$\r$\n$FfmpegSource$\r$\n$\r$\nThe Start-menu shortcut starts the program in that folder, so you \
can convert at once."
    ${ElseIf} $FfmpegOutcome == "failed"
        StrCpy $FinishText "${VMC_NAME} is installed in$\r$\n$INSTDIR$\r$\n$\r$\nffmpeg.exe could not \
be copied there from$\r$\n$FfmpegSource$\r$\n$\r$\nso the ffmpeg.exe that comes with the program was \
installed instead. The Start-menu shortcut starts the program in that folder, so you can convert at once."
    ${Else}
        StrCpy $FinishText "${VMC_NAME} is installed in$\r$\n$INSTDIR$\r$\n$\r$\ntogether with the \
encoder ffmpeg.exe. The Start-menu shortcut starts the program in that folder, so you can convert at \
once. The licences of ffmpeg.exe are in its folder $\"licenses$\"."
    ${EndIf}
FunctionEnd

; Removes what the installer put there and nothing else: ffmpeg.exe or other files of the user's keep
; their folder, which then stays, and the last page says so.
Section "Uninstall"
    SetShellVarContext all
    Delete "${VMC_SHORTCUT}"
    Delete "$INSTDIR\${VMC_PROGRAM}.exe"
    Delete "$INSTDIR\LICENSE.txt"
    ReadRegStr $3 HKLM "${VMC_UNINSTALL_KEY}" "ShippedEncoder"
    ${If} $3 != ""
    ${AndIf} ${FileExists} "$INSTDIR\ffmpeg.exe"
        GetFileTime "$INSTDIR\ffmpeg.exe" $1 $2
        FileOpen $0 "$INSTDIR\ffmpeg.exe" r
        FileSeek $0 0 END $4
        FileClose $0
        ${If} "$1 $2 $4" == $3
            Delete "$INSTDIR\ffmpeg.exe"
        ${EndIf}
    ${EndIf}
    ; The encoder's licences, named after what they cover (tools/build-ffmpeg-windows.sh).
    Delete "$INSTDIR\licenses\FFmpeg-*"
    Delete "$INSTDIR\licenses\ffmpeg-*"
    Delete "$INSTDIR\licenses\x264-*"
    Delete "$INSTDIR\licenses\x265-*"
    RMDir "$INSTDIR\licenses"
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
    Delete "$INSTDIR\translations\qtbase_*.qm"
    RMDir "$INSTDIR\translations"
    DeleteRegKey HKLM "${VMC_UNINSTALL_KEY}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    ${If} ${FileExists} "$INSTDIR\*.*"
        ; What is left, by name, so the user can judge whether to delete it.
        StrCpy $2 ""
        FindFirst $0 $1 "$INSTDIR\*"
        ${DoWhile} $1 != ""
            ${If} $1 != "."
            ${AndIf} $1 != ".."
                ${If} $2 == ""
                    StrCpy $2 "$1"
                ${Else}
                    StrCpy $2 "$2, $1"
                ${EndIf}
            ${EndIf}
            FindNext $0 $1
        ${Loop}
        FindClose $0
        StrCpy $UninstallText "${VMC_NAME} was removed, but its folder was left in place:$\r$\n\
$INSTDIR$\r$\n$\r$\nIt still holds these files, which the installer did not put there and which may be yours to keep \
(the encoder ffmpeg.exe, say):$\r$\n$2$\r$\n$\r$\nDelete the folder yourself if you no longer need them."
    ${Else}
        StrCpy $UninstallText "${VMC_NAME} was removed from your computer, together with its folder$\r$\n\
$INSTDIR"
    ${EndIf}
SectionEnd
