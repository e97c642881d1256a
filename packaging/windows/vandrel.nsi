; The Windows installer: the desktop program vandrel.exe, vandrel-cli.exe, the manuals and the licence texts of what
; the programs contain, installed for the current user (no administrator rights), with Start menu entries for the
; program and the manuals, "Open with" for .xml files, an uninstaller listed in Add/Remove Programs, and
; vandrel-cli's folder on the user's PATH.
;
; scripts/build-windows-installer.sh stages the files and runs makensis with
;   VERSION   the version of project() in the top CMakeLists.txt (1.3.0), VERSION4 the same in four parts (1.3.0.0)
;   STAGE     the staged files: vandrel.exe, bin\vandrel-cli.exe, doc\, licenses\
;   OUTFILE   the installer to write, vandrel-<version>-setup.exe
; docs/packaging.md describes the installer and its test (scripts/test-windows-installer.sh).

!ifndef VERSION
  !error "VERSION is not defined: build the installer with scripts/build-windows-installer.sh"
!endif
!ifndef VERSION4
  !error "VERSION4 is not defined: build the installer with scripts/build-windows-installer.sh"
!endif
!ifndef STAGE
  !error "STAGE is not defined: build the installer with scripts/build-windows-installer.sh"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined: build the installer with scripts/build-windows-installer.sh"
!endif

; A 64-bit installer: the program is 64-bit, and makensis's default (32-bit) does not start under Wine's 64-bit
; loader, which still exits with status 0.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Vandrel"
!define PUBLISHER "Vandrel developers"
!define HOMEPAGE "https://www.vandrel.example/"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vandrel"
!define PROGRAM_LINK "$SMPROGRAMS\Vandrel.lnk"
!define MANUAL_LINK "$SMPROGRAMS\Vandrel manual.lnk"
!define CLI_LINK "$SMPROGRAMS\Vandrel command-line reference.lnk"

Name "${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The per-user programs folder (what Windows calls UserProgramFiles); a reinstall finds the folder used before.
InstallDir "$LOCALAPPDATA\Programs\Vandrel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 The Vandrel developers"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\doc\vandrel.html"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the manual"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; --- The user's PATH (HKCU\Environment, value Path) ---
;
; The installer's strings hold NSIS_MAX_STRLEN characters with their terminating NUL (1024 in Debian's makensis).
; ReadRegStr fails on a longer value, and returns one of NSIS_MAX_STRLEN characters stored without its NUL cut by
; one: a PATH of PATH_LIMIT characters or more, or one that would grow to that length, is left alone, with a note,
; rather than written back cut short.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 1

; Puts the user's PATH into $0 ("" when there is none) and clears $1, or, when the PATH cannot be changed safely,
; puts the reason into $1. Uses $2 and $3.
!macro DefineReadUserPath un
Function ${un}ReadUserPath
    StrCpy $1 ""
    ClearErrors
    ReadRegStr $0 HKCU "Environment" "Path"
    ${If} ${Errors}
        StrCpy $0 ""
        ; Absent, or there but not readable here: look for its name.
        StrCpy $2 0
        ${Do}
            ClearErrors
            EnumRegValue $3 HKCU "Environment" $2
            ${If} ${Errors}
            ${OrIf} $3 == ""
                ${ExitDo}
            ${EndIf}
            ${If} $3 == "Path"
                StrCpy $1 "it is longer than this installer can handle, or not text"
                ${ExitDo}
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
    ${Else}
        StrLen $2 $0
        ${If} $2 >= ${PATH_LIMIT}
            StrCpy $1 "it is longer than this installer can handle"
        ${EndIf}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro DefineReadUserPath ""
!insertmacro DefineReadUserPath "un."

; Push a ';'-separated list, push an entry; Call; Pop the list without every entry equal to that one (letter case
; ignored, as Windows compares folder names). The other entries stay as they were, empty ones included, so that
; removing what the installer appended gives back the value it found.
!macro DefineListWithout un
Function ${un}ListWithout
    Exch $R1 ; the entry
    Exch
    Exch $R0 ; the list
    Push $R2 ; the result
    Push $R3 ; the entry being read
    Push $R4 ; the position in the list
    Push $R5 ; the character there
    Push $R6 ; 1 once the result has an entry
    StrCpy $R2 ""
    StrCpy $R3 ""
    StrCpy $R4 0
    StrCpy $R6 0
    ${Do}
        StrCpy $R5 $R0 1 $R4
        ${If} $R5 == ";"
        ${OrIf} $R5 == ""
            ${If} $R3 != $R1
                ${If} $R6 = 1
                    StrCpy $R2 "$R2;$R3"
                ${Else}
                    StrCpy $R2 $R3
                    StrCpy $R6 1
                ${EndIf}
            ${EndIf}
            ${IfThen} $R5 == "" ${|} ${ExitDo} ${|}
            StrCpy $R3 ""
        ${Else}
            StrCpy $R3 "$R3$R5"
        ${EndIf}
        IntOp $R4 $R4 + 1
    ${Loop}
    StrCpy $R0 $R2
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Exch
    Pop $R1
    Exch $R0
FunctionEnd
!macroend
!insertmacro DefineListWithout ""
!insertmacro DefineListWithout "un."

; Tells running programs (Explorer, and through it new command prompts) that the environment changed.
!macro BroadcastEnvironment
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Function AddToPath
    StrCpy $4 "$INSTDIR\bin"
    Call ReadUserPath
    ${If} $1 == ""
        ; A folder name with ';' would be two entries.
        StrCpy $2 0
        ${Do}
            StrCpy $3 $4 1 $2
            ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
            ${If} $3 == ";"
                StrCpy $1 "the folder's name contains ';'"
                ${ExitDo}
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
    ${EndIf}
    ${If} $1 == ""
        ; The old value, ';' and the folder: short enough to be read back by the uninstaller.
        StrLen $2 $0
        StrLen $3 $4
        IntOp $2 $2 + $3
        IntOp $2 $2 + 1
        ${If} $2 >= ${PATH_LIMIT}
            StrCpy $1 "it would become longer than this installer can handle"
        ${EndIf}
    ${EndIf}
    ${If} $1 != ""
        DetailPrint "PATH not changed: $1"
        MessageBox MB_ICONINFORMATION|MB_OK "Your PATH was not changed: $1.$\r$\n$\r$\nAdd $4 to it yourself to run vandrel-cli from any command prompt." /SD IDOK
        Return
    ${EndIf}
    Push $0
    Push $4
    Call ListWithout
    Pop $2
    ${If} $2 S!= $0
        DetailPrint "PATH has $4 already"
        Return
    ${EndIf}
    ${If} $0 == ""
        StrCpy $2 $4
    ${Else}
        StrCpy $2 "$0;$4"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $2
    DetailPrint "Added $4 to PATH"
    !insertmacro BroadcastEnvironment
FunctionEnd

Function un.RemoveFromPath
    StrCpy $4 "$INSTDIR\bin"
    Call un.ReadUserPath
    ${If} $1 != ""
        DetailPrint "PATH not changed: $1; remove $4 from it yourself"
        Return
    ${EndIf}
    Push $0
    Push $4
    Call un.ListWithout
    Pop $2
    ${If} $2 S== $0
        Return
    ${EndIf}
    ${If} $2 == ""
        DeleteRegValue HKCU "Environment" "Path"
    ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" $2
    ${EndIf}
    DetailPrint "Removed $4 from PATH"
    !insertmacro BroadcastEnvironment
FunctionEnd

; --- What is installed ---
;
; bin\ holds vandrel-cli.exe and nothing else, as it is the folder on the PATH: no uninstaller or vandrel.exe comes
; onto it. vandrel.exe is one file (Qt and QScintilla linked in) and finds its manual in doc\ beside it.

Section "Vandrel and vandrel-cli" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}\vandrel.exe"
    SetOutPath "$INSTDIR\bin"
    File "${STAGE}\bin\vandrel-cli.exe"
    SetOutPath "$INSTDIR\doc"
    File "${STAGE}\doc\vandrel.html"
    File "${STAGE}\doc\cli.md"
    SetOutPath "$INSTDIR\doc\screenshots"
    File "${STAGE}\doc\screenshots\review.png"
    File "${STAGE}\doc\screenshots\compare.png"
    SetOutPath "$INSTDIR\licenses"
    File "${STAGE}\licenses\Vandrel.txt"
    File "${STAGE}\licenses\libxml2.txt"
    File "${STAGE}\licenses\CLI11.txt"
    File "${STAGE}\licenses\GCC-runtime.txt"
    File "${STAGE}\licenses\GPL-3.txt"
    File "${STAGE}\licenses\mingw-w64.txt"
    File "${STAGE}\licenses\Qt.txt"
    File "${STAGE}\licenses\QScintilla.txt"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start menu entries" SecStartMenu
    CreateShortcut "${PROGRAM_LINK}" "$INSTDIR\vandrel.exe"
    CreateShortcut "${MANUAL_LINK}" "$INSTDIR\doc\vandrel.html"
    CreateShortcut "${CLI_LINK}" "$WINDIR\notepad.exe" '"$INSTDIR\doc\cli.md"'
SectionEnd

Section "Add to PATH" SecPath
    Call AddToPath
SectionEnd

; Vandrel is offered for .xml files, never made their default program.
Section "Open with for .xml" SecOpenWith
    WriteRegStr HKCU "Software\Classes\Vandrel.xml" "" "XML document"
    WriteRegStr HKCU "Software\Classes\Vandrel.xml\shell\open\command" "" '"$INSTDIR\vandrel.exe" "%1"'
    WriteRegStr HKCU "Software\Classes\.xml\OpenWithProgids" "Vandrel.xml" ""
    WriteRegStr HKCU "Software\Classes\Applications\vandrel.exe\SupportedTypes" ".xml" ""
    WriteRegStr HKCU "Software\Classes\Applications\vandrel.exe\shell\open\command" "" '"$INSTDIR\vandrel.exe" "%1"'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The desktop program, vandrel-cli.exe, their manuals and the licence texts."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecStartMenu} "Start menu entries for Vandrel, its manual and the command-line reference."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Adds the folder of vandrel-cli.exe to your PATH, so that new command prompts run vandrel-cli by its name."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecOpenWith} "Offers Vandrel in the Open with menu of .xml files."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; --- Uninstall: the files the installer wrote, by name, so that a folder chosen with more in it keeps the rest ---

Section "Uninstall"
    Delete "$INSTDIR\bin\vandrel-cli.exe"
    RMDir "$INSTDIR\bin"
    Delete "$INSTDIR\doc\vandrel.html"
    Delete "$INSTDIR\doc\cli.md"
    Delete "$INSTDIR\doc\screenshots\review.png"
    Delete "$INSTDIR\doc\screenshots\compare.png"
    RMDir "$INSTDIR\doc\screenshots"
    RMDir "$INSTDIR\doc"
    Delete "$INSTDIR\licenses\Vandrel.txt"
    Delete "$INSTDIR\licenses\libxml2.txt"
    Delete "$INSTDIR\licenses\CLI11.txt"
    Delete "$INSTDIR\licenses\GCC-runtime.txt"
    Delete "$INSTDIR\licenses\GPL-3.txt"
    Delete "$INSTDIR\licenses\mingw-w64.txt"
    Delete "$INSTDIR\licenses\Qt.txt"
    Delete "$INSTDIR\licenses\QScintilla.txt"
    RMDir "$INSTDIR\licenses"
    Delete "$INSTDIR\vandrel.exe"
    DeleteRegKey HKCU "Software\Classes\Vandrel.xml"
    DeleteRegValue HKCU "Software\Classes\.xml\OpenWithProgids" "Vandrel.xml"
    DeleteRegKey /ifempty HKCU "Software\Classes\.xml\OpenWithProgids"
    DeleteRegKey /ifempty HKCU "Software\Classes\.xml"
    DeleteRegKey HKCU "Software\Classes\Applications\vandrel.exe"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "${PROGRAM_LINK}"
    Delete "${MANUAL_LINK}"
    Delete "${CLI_LINK}"
    Call un.RemoveFromPath
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
