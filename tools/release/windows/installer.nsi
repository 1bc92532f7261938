; The per-user Windows installer: no administrator rights, everything under the user's own folders and HKCU.
; Built by tools/release/windows-installer, which passes the defines below:
;   VERSION   the program's version, e.g. 2.0.7
;   PROGRAM   the built nimbo-reminders.exe
;   LOADER    WebView2Loader.dll, when the build placed one beside the program (optional)
;   ICON      the program's icon (.ico)
;   OUTFILE   the installer to write
;   SIGN_COMMAND  a command that signs the file named after it in place (optional): run on the uninstaller before
;             it is packed and on the finished installer; a failure fails the build
;
; Modes:
;   (no switch)  interactive: the usual pages and questions
;   /PASSIVE     progress only, no questions; starts the program when done (how the program's updater runs it)
;   /S           silent: no window at all, the program is not started
; /D=<folder> (last, unquoted) installs into another folder; an update passes the folder of the running copy.
; The uninstaller keeps the user's data unless given /PURGE (or asked to, interactively).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Nimbo Reminders"
!define PACKAGE "nimbo-reminders"
!define APP_ID "com.nimbo.reminders"
!define PUBLISHER "Nimbo Reminders developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The hidden top-level window every running copy has; WM_CLOSE to it is an ordinary exit request, so the
; program's exit work (the cookie flush) runs before it ends.
!define WINDOW_CLASS "NimboFrameworkApp"
; The WebView2 runtime's client id under EdgeUpdate, as its distribution guide documents it.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
  !finalize '${SIGN_COMMAND} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var Mode   ; interactive, passive or silent
Var Purge  ; 1 when the uninstaller also removes the user's data

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PACKAGE}.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function SkipUnlessInteractive
  ${If} $Mode != "interactive"
    Abort
  ${EndIf}
FunctionEnd

; Asks a running copy to exit and waits until its program file can be replaced (the process is gone), at most
; 30 seconds. Shared by the installer and the uninstaller.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  FindWindow $0 "${WINDOW_CLASS}" ""
  ${If} $0 <> 0
    DetailPrint "Asking the running ${PRODUCT} to close..."
    System::Call "user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)"
  ${EndIf}
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" ""
    ${If} $0 = 0
      ${IfNot} ${FileExists} "$INSTDIR\${PACKAGE}.exe"
        Return
      ${EndIf}
      ; A running program's file cannot be opened for writing; once it can, the copy has ended.
      ClearErrors
      FileOpen $2 "$INSTDIR\${PACKAGE}.exe" a
      ${IfNot} ${Errors}
        FileClose $2
        Return
      ${EndIf}
    ${ElseIf} $1 = 25
      ; Asked again: the first request may have come while the copy was still starting.
      System::Call "user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)"
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 150
      ${If} $Mode == "interactive"
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then choose Retry." IDRETRY retry
        Abort
        retry:
        StrCpy $1 0
      ${Else}
        DetailPrint "${PRODUCT} did not close."
        SetErrorLevel 5
        Abort
      ${EndIf}
    ${EndIf}
    Sleep 200
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

Function ReadMode
  StrCpy $Mode "interactive"
  ${If} ${Silent}
    StrCpy $Mode "silent"
  ${Else}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PASSIVE" $1
    ${IfNot} ${Errors}
      StrCpy $Mode "passive"
      SetAutoClose true
    ${EndIf}
  ${EndIf}
FunctionEnd

; The runtime is present when EdgeUpdate lists a version for its client, per machine or per user.
Function CheckWebView2
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  ; Missing: the program is installed anyway (it tells the user again at start); only an interactive install
  ; asks, the other modes never stop for a question.
  DetailPrint "The Microsoft Edge WebView2 Runtime is not installed; ${PRODUCT} needs it: ${WEBVIEW2_DOWNLOAD}"
  ${If} $Mode == "interactive"
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\n$\nSetup will install ${PRODUCT} now; install the runtime too before you start it.$\n$\nOpen the runtime's download page?" IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    done:
  ${EndIf}
FunctionEnd

; Puts the program's AppUserModelID on the shortcut, so that the shell attributes the program's notifications and
; taskbar button to it: PKEY_AppUserModel_ID ({9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5) through the shortcut's
; IPropertyStore (methods 6 SetValue, 7 Commit), then the shortcut saved again through IPersistFile.
Function SetShortcutAppId
  Exch $R0  ; the shortcut
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, g '{000214F9-0000-0000-C000-000000000046}', *p .R1) i .r0"
  ${If} $0 = 0
    System::Call "$R1->0(g '{0000010b-0000-0000-C000-000000000046}', *p .R2) i .r0"  ; IPersistFile
    ${If} $0 = 0
      System::Call "$R2->5(w R0, i 2) i .r0"  ; Load, read and write
      ${If} $0 = 0
        System::Call "$R1->0(g '{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}', *p .R3) i .r0"  ; IPropertyStore
        ${If} $0 = 0
          System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 5) p .R4"
          System::Call "*(w '${APP_ID}') p .R5"
          ; PROPVARIANT: VT_LPWSTR (31), three reserved words, the string's address; 24 bytes on x64.
          System::Call "*(&i2 31, &i2 0, &i2 0, &i2 0, p R5, p 0) p .r1"
          System::Call "$R3->6(p R4, p r1) i .r0"
          ${If} $0 = 0
            System::Call "$R3->7() i .r0"
          ${EndIf}
          ${If} $0 = 0
            System::Call "$R2->6(p 0, i 1) i .r0"  ; Save to the file it was loaded from
          ${EndIf}
          System::Free $1
          System::Free $R5
          System::Free $R4
          System::Call "$R3->2()"
        ${EndIf}
      ${EndIf}
      System::Call "$R2->2()"
    ${EndIf}
    System::Call "$R1->2()"
  ${EndIf}
  ${If} $0 <> 0
    DetailPrint "Could not set the shortcut's application id ($0)."
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ReadMode
  Call CheckWebView2
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  Call CloseRunningCopy
  File "/oname=${PACKAGE}.exe" "${PROGRAM}"
!ifdef LOADER
  File "/oname=WebView2Loader.dll" "${LOADER}"
!else
  ; A loader an earlier version carried would be loaded by a program that was built without it.
  Delete "$INSTDIR\WebView2Loader.dll"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  System::Call "ole32::CoInitialize(p 0)"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PACKAGE}.exe" "" "$INSTDIR\${PACKAGE}.exe" 0
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PACKAGE}.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function .onInstSuccess
  ${If} $Mode == "passive"
    Exec '"$INSTDIR\${PACKAGE}.exe"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  StrCpy $Purge 0
  StrCpy $Mode "interactive"
  ${If} ${Silent}
    StrCpy $Mode "silent"
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    StrCpy $Purge 1
  ${ElseIf} $Mode == "interactive"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your ${PRODUCT} settings and saved sign-in?" IDNO keep
    StrCpy $Purge 1
    keep:
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningCopy
  Delete "$INSTDIR\${PACKAGE}.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; The uninstaller runs from a copy of itself; the original, just started by the user, may take a moment to end
  ; and let its file go.
  StrCpy $1 0
  ${Do}
    Delete "$INSTDIR\uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
    ${OrIf} $1 >= 50
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 100
  ${Loop}
  ; Only when empty: a folder the user chose may hold files of their own.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $Purge = 1
    ; The settings, the cookie store and the web view's profile: one folder under the roaming application data.
    RMDir /r "$APPDATA\${APP_ID}"
  ${EndIf}
  ; Last: until everything else is gone, the entry stays, so an uninstall that stopped half-way can be run again.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
