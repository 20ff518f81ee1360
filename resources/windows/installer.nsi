; The Windows installer: puts the programs of the portable folder under Program Files for everyone, or under
; the user's own folder for the user alone, with a Start menu entry, an optional desktop shortcut (off unless
; chosen, or /DesktopShortcut), an optional "Send to" entry and an "Open with" entry for the media files the
; program takes, offers to start the program on its last page, and registers an uninstaller that removes
; exactly what was installed. scripts/make_installer.sh builds it and defines:
;   VERSION    the version shown in Apps and in the installer's version block (four numbers)
;   PACKAGE    the laid-out folder of the zip, whose files are installed
;   GENERATED  a folder holding files.nsh and unfiles.nsh (the package's files, written and removed one by
;              one) and formats.nsh (the media file endings, from the add dialog's list)
;   OUTFILE    the installer to write
;   COMPRESSOR (optional) zlib, bzip2 or lzma (the default)
; The icon is the programs' own, beside this file.
; Built with makensis 3.08 from Debian's nsis package.

Unicode true
Target amd64-unicode
ManifestDPIAware true
; LZMA makes the smallest download; a test's throw-away installer may ask for zlib, several times faster.
!ifdef COMPRESSOR
SetCompressor /SOLID ${COMPRESSOR}
!else
SetCompressor /SOLID lzma
!endif

!define APP "ZorvEncoder"
!define PUBLISHER "ZorvEncoder Developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define APPLICATION_KEY "Software\Classes\Applications\${APP}.exe"
; The program's own ProgID, which each media ending's OpenWithProgids names. It takes no ending's default.
!define PROGID "${APP}.MediaFile"
; Both programs hold this mutex while they run (Platform::holdRunningMark).
!define RUNNING_MUTEX "Global\ZorvEncoderRunning"
; Beside the executables it tells the program that its settings belong in %LOCALAPPDATA%\ZorvEncoder.
!define MARKER "ZorvEncoder.installed"

Name "${APP}"
OutFile "${OUTFILE}"
BrandingText "${APP} ${VERSION}"

; Everyone or the current user, chosen on a page or by /AllUsers and /CurrentUser. An administrator is asked
; to elevate (for Program Files and HKLM); anyone else installs for themselves.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP}"
; A newer version goes where the installed one is, in its mode.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "$(ZorvAllUsersNotPossible)"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define MUI_ICON "${__FILEDIR__}/icon.ico"
!define MUI_UNICON "${__FILEDIR__}/icon.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
; The GPL asks no acceptance of anyone who runs the program: the page tells what it grants, and its button
; is the ordinary Next.
!define MUI_PAGE_HEADER_TEXT "$(ZorvLicenceTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(ZorvLicenceSubtitle)"
!define MUI_LICENSEPAGE_TEXT_TOP "$(ZorvLicenceTop)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(ZorvLicenceBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ZorvLicenceShow
!insertmacro MUI_PAGE_LICENSE "${PACKAGE}/LICENSE.txt"
!define MULTIUSER_PAGE_CUSTOMFUNCTION_SHOW ZorvInstallModeShow
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION ZorvRunProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: the language for any system whose own is neither.
!insertmacro MUI_LANGUAGE "English"
; NSIS's Farsi file has no words for the install-mode page: given here, they take the place of English's.
!define MULTIUSER_TEXT_INSTALLMODE_TITLE "انتخاب کاربران"
!define MULTIUSER_TEXT_INSTALLMODE_SUBTITLE "انتخاب کنید $(^NameDA) برای کدام کاربران نصب شود."
!define MULTIUSER_INNERTEXT_INSTALLMODE_TOP "انتخاب کنید که $(^NameDA) فقط برای خودتان نصب شود یا برای همهٔ کاربران این رایانه. $(^ClickNext)"
!define MULTIUSER_INNERTEXT_INSTALLMODE_ALLUSERS "نصب برای همهٔ کاربران این رایانه"
!define MULTIUSER_INNERTEXT_INSTALLMODE_CURRENTUSER "نصب فقط برای من"
!insertmacro MUI_LANGUAGE "Farsi"
; NSIS's Farsi names the Next button «بعد»; Windows' own Persian says «بعدی».
LangString ^NextBtn ${LANG_FARSI} "&بعدی"
LangString ^ClickNext ${LANG_FARSI} "برای ادامه روی «بعدی» کلیک کنید."

LangString ZorvAllUsersNotPossible ${LANG_ENGLISH} "Your user account does not have sufficient privileges to install $(^Name) for all users of this computer."
LangString ZorvAllUsersNotPossible ${LANG_FARSI} "حساب کاربری شما اجازهٔ نصب $(^Name) برای همهٔ کاربران این رایانه را ندارد."
LangString ZorvRunning ${LANG_ENGLISH} "${APP} is running. Close every window of ZorvEncoder and every zorvencoder-cli, then choose Retry."
LangString ZorvRunning ${LANG_FARSI} "${APP} در حال اجراست. همهٔ پنجره‌های ZorvEncoder و هر zorvencoder-cli را ببندید و سپس «تلاش دوباره» را بزنید."
LangString ZorvProgramSection ${LANG_ENGLISH} "${APP} (required)"
LangString ZorvProgramSection ${LANG_FARSI} "${APP} (لازم)"
LangString ZorvSendToSection ${LANG_ENGLISH} "Send to menu"
; Without quotation marks, which the list of components would set on the wrong side of the words.
LangString ZorvSendToSection ${LANG_FARSI} "منوی ارسال به"
LangString ZorvDesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString ZorvDesktopSection ${LANG_FARSI} "میانبر روی میز کار"
LangString ZorvLicenceTitle ${LANG_ENGLISH} "Licence"
LangString ZorvLicenceTitle ${LANG_FARSI} "مجوز"
LangString ZorvLicenceSubtitle ${LANG_ENGLISH} "$(^NameDA) is free software."
LangString ZorvLicenceSubtitle ${LANG_FARSI} "$(^NameDA) نرم‌افزار آزاد است."
LangString ZorvLicenceTop ${LANG_ENGLISH} "Press Page Down to see the rest of the licence."
LangString ZorvLicenceTop ${LANG_FARSI} "برای دیدن بقیهٔ متن مجوز کلید Page Down را بزنید."
LangString ZorvLicenceBottom ${LANG_ENGLISH} "$(^NameDA) is free software under the GNU General Public License, version 3 or later: anyone may run, study, change and share it. Nothing has to be accepted to install or use it. $(^ClickNext)"
LangString ZorvLicenceBottom ${LANG_FARSI} "$(^NameDA) نرم‌افزار آزاد است، با مجوز عمومی همگانی گنو (GNU GPL) نسخهٔ ۳ یا بعدی: هر کسی می‌تواند آن را اجرا، بررسی، تغییر و به دیگران بدهد. برای نصب یا به‌کاربردن آن پذیرفتن چیزی لازم نیست. $(^ClickNext)"
LangString ZorvFileType ${LANG_ENGLISH} "Media file"
LangString ZorvFileType ${LANG_FARSI} "پروندهٔ صوتی و تصویری"
LangString ZorvOldNotRemoved ${LANG_ENGLISH} "The installed version of ${APP} could not be removed. Close the program and try again."
LangString ZorvOldNotRemoved ${LANG_FARSI} "نسخهٔ نصب‌شدهٔ ${APP} برداشته نشد. برنامه را ببندید و دوباره تلاش کنید."

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APP} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}, GNU GPL version 3"

; A radio button's circle on the right of its words, and the words against it (BS_RIGHTBUTTON | BS_RIGHT);
; a label's words against the right edge (SS_RIGHT).
!define ZORV_RADIO_RIGHT 0x220
!define ZORV_LABEL_RIGHT 0x2

; Adds STYLE and the right-to-left reading order to a control of a page not yet shown.
!macro ZORV_RIGHT_TO_LEFT HWND STYLE
  System::Call 'user32::GetWindowLongW(p ${HWND}, i ${GWL_STYLE}) i.r0'
  IntOp $0 $0 | ${STYLE}
  System::Call 'user32::SetWindowLongW(p ${HWND}, i ${GWL_STYLE}, i r0)'
  System::Call 'user32::GetWindowLongW(p ${HWND}, i ${GWL_EXSTYLE}) i.r0'
  IntOp $0 $0 | ${WS_EX_RTLREADING}
  IntOp $0 $0 | ${WS_EX_RIGHT}
  System::Call 'user32::SetWindowLongW(p ${HWND}, i ${GWL_EXSTYLE}, i r0)'
!macroend

; MultiUser.nsh makes its page with nsDialogs but never asks for right to left, as the built-in pages do for
; Persian: its words stood on the left, in left-to-right order, with the circles on the left. The radio buttons
; already reach the page's right edge, so the styles alone mirror it.
Function ZorvInstallModeShow
  ${If} "$(^RTL)" == "1"
    !insertmacro ZORV_RIGHT_TO_LEFT $MultiUser.InstallModePage.Text ${ZORV_LABEL_RIGHT}
    !insertmacro ZORV_RIGHT_TO_LEFT $MultiUser.InstallModePage.AllUsers ${ZORV_RADIO_RIGHT}
    !insertmacro ZORV_RIGHT_TO_LEFT $MultiUser.InstallModePage.CurrentUser ${ZORV_RADIO_RIGHT}
  ${EndIf}
FunctionEnd

; The licence is in English: in a right-to-left installer its text box still reads left to right, against
; the left edge, with the scroll bar on the right.
!define ZORV_EM_SETPARAFORMAT 0x447
!define ZORV_PFM_ALIGNMENT_RTLPARA 0x10008
!define ZORV_PFA_LEFT 1
Function ZorvLicenceShow
  ${If} "$(^RTL)" == "1"
    System::Call 'user32::GetWindowLongW(p $mui.LicensePage.LicenseText, i ${GWL_EXSTYLE}) i.r0'
    IntOp $1 ${WS_EX_RTLREADING} | ${WS_EX_RIGHT}
    IntOp $1 $1 | ${WS_EX_LEFTSCROLLBAR}
    IntOp $1 $1 ~
    IntOp $0 $0 & $1
    System::Call 'user32::SetWindowLongW(p $mui.LicensePage.LicenseText, i ${GWL_EXSTYLE}, i r0)'
    ; SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE: the scroll bar moves to its new side.
    System::Call 'user32::SetWindowPos(p $mui.LicensePage.LicenseText, p 0, i 0, i 0, i 0, i 0, i 0x27)'
    ; PARAFORMAT: cbSize, dwMask, wNumbering, wEffects (not right to left), three indents, wAlignment.
    System::Alloc 156
    Pop $1
    System::Call '*$1(i 156, i ${ZORV_PFM_ALIGNMENT_RTLPARA}, &i2 0, &i2 0, i 0, i 0, i 0, &i2 ${ZORV_PFA_LEFT})'
    SendMessage $mui.LicensePage.LicenseText ${EM_SETSEL} 0 -1
    SendMessage $mui.LicensePage.LicenseText ${ZORV_EM_SETPARAFORMAT} 0 $1
    SendMessage $mui.LicensePage.LicenseText ${EM_SETSEL} 0 0
    System::Free $1
  ${EndIf}
FunctionEnd

; Stops while a copy of either program runs: its files cannot be replaced or removed. Silent, it ends with
; exit code 2 at once; otherwise the user may close the program and retry.
!macro ZORV_WAIT_UNTIL_CLOSED
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p.r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ZorvRunning)" /SD IDCANCEL IDRETRY +2
    Quit
  ${Loop}
!macroend

; The media file endings, from the add dialog's list, as ZORV_FORMAT "ext" lines.
!macro ZORV_FORMATS MACRO
  !define ZORV_FORMAT "!insertmacro ${MACRO}"
  !include "${GENERATED}/formats.nsh"
  !undef ZORV_FORMAT
!macroend

!macro ZORV_OPEN_WITH EXT
  WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".${EXT}" ""
  WriteRegStr SHCTX "Software\Classes\.${EXT}\OpenWithProgids" "${PROGID}" ""
!macroend

!macro ZORV_UN_OPEN_WITH EXT
  ; Only the program's own value: the ending's key and its other programs belong to others.
  DeleteRegValue SHCTX "Software\Classes\.${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.${EXT}\OpenWithProgids"
!macroend

; The finish page's "Run": the program must not inherit the installer's administrator rights, with which
; Windows would refuse it the files dropped from Explorer. An elevated installer asks the desktop's Explorer,
; which runs with the user's own rights, to start it.
Function ZorvRunProgram
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\ZorvEncoder.exe"'
  ${Else}
    Exec '"$INSTDIR\ZorvEncoder.exe"'
  ${EndIf}
FunctionEnd

Function .onInit
  ; /D= sets the folder before this runs; the mode's default must not override it.
  StrCpy $1 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $1 != ""
    StrCpy $INSTDIR $1
  ${EndIf}
  Call ZorvDesktopDefault
  !insertmacro ZORV_WAIT_UNTIL_CLOSED
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  !insertmacro ZORV_WAIT_UNTIL_CLOSED
FunctionEnd

Section "$(ZorvProgramSection)" SectionProgram
  SectionIn RO
  SetShellVarContext current
  ${If} $MultiUser.InstallMode == AllUsers
    SetShellVarContext all
  ${EndIf}

  ; An installed version is removed first by its own uninstaller, run in place, so that files the new
  ; version no longer has do not stay behind; its folder, mode and the user's settings stay.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "QuietUninstallString"
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$1\Uninstall.exe"
    ClearErrors
    ExecWait '$0 _?=$1' $2
    ${If} ${Errors}
    ${OrIf} $2 != 0
      MessageBox MB_OK|MB_ICONSTOP "$(ZorvOldNotRemoved)" /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
    Delete "$1\Uninstall.exe"
    RMDir "$1"
  ${EndIf}

  !include "${GENERATED}/files.nsh"
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "Installed by the ${APP} installer: settings live in %LOCALAPPDATA%\${APP}.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\ZorvEncoder.exe" "" "$INSTDIR\ZorvEncoder.exe" 0

  ; "Open with": the program as an application that takes these endings, and a ProgID of its own in each
  ; ending's list of programs to offer. No ending's default changes.
  WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
  WriteRegStr SHCTX "${APPLICATION_KEY}\DefaultIcon" "" '"$INSTDIR\ZorvEncoder.exe",0'
  WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\ZorvEncoder.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "$(ZorvFileType)"
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "FriendlyTypeName" "$(ZorvFileType)"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\ZorvEncoder.exe",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\ZorvEncoder.exe" "%1"'
  !insertmacro ZORV_FORMATS ZORV_OPEN_WITH

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\ZorvEncoder.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Off unless chosen; for everyone, on the desktop all users share.
Section /o "$(ZorvDesktopSection)" SectionDesktop
  SetShellVarContext current
  ${If} $MultiUser.InstallMode == AllUsers
    SetShellVarContext all
  ${EndIf}
  CreateShortCut "$DESKTOP\${APP}.lnk" "$INSTDIR\ZorvEncoder.exe" "" "$INSTDIR\ZorvEncoder.exe" 0
SectionEnd

; Windows keeps a "Send to" folder per user only: the entry is the installing user's.
Section "$(ZorvSendToSection)" SectionSendTo
  SetShellVarContext current
  CreateShortCut "$SENDTO\${APP}.lnk" "$INSTDIR\ZorvEncoder.exe" "" "$INSTDIR\ZorvEncoder.exe" 0
SectionEnd

; The desktop shortcut is off unless asked for (/DesktopShortcut) or already there from the version installed
; in this mode, which an upgrade keeps.
Function ZorvDesktopDefault
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DesktopShortcut" $2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionDesktop}
  ${Else}
    ${If} $MultiUser.InstallMode == AllUsers
      SetShellVarContext all
    ${Else}
      SetShellVarContext current
    ${EndIf}
    ${If} ${FileExists} "$DESKTOP\${APP}.lnk"
      !insertmacro SelectSection ${SectionDesktop}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The Send to entry lies in the user's own folder whatever the mode.
  SetShellVarContext current
  Delete "$SENDTO\${APP}.lnk"
  ${If} $MultiUser.InstallMode == AllUsers
    SetShellVarContext all
  ${EndIf}
  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$DESKTOP\${APP}.lnk"

  !insertmacro ZORV_FORMATS ZORV_UN_OPEN_WITH
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "${APPLICATION_KEY}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  !include "${GENERATED}/unfiles.nsh"
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when nothing else is left in it: /D= may have named a folder that holds other things.
  RMDir "$INSTDIR"
SectionEnd
