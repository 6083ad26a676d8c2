; Per-user installer of the Windows portable folder (no administrator rights needed).
;   makensis -DVERSION=2.3.0 -DSOURCE_DIR=<portable folder> -DOUTFILE=<setup.exe> \
;            -DICON=<zerivo.ico> scripts/windows/installer.nsi
; Silent: setup.exe /S [/D=<folder>]; the uninstaller: uninstall.exe /S.
; The user's configuration ($APPDATA\ZerivoOCR) is never touched, by either.

Unicode true
; The program is 64-bit only; a 64-bit installer also runs where wine has no 32-bit side.
Target amd64-unicode

!ifndef VERSION | SOURCE_DIR | OUTFILE | ICON
  !error "Define VERSION, SOURCE_DIR, OUTFILE and ICON on the makensis command line"
!endif
!if ! /FileExists "${SOURCE_DIR}/zerivo.exe"
  !error "${SOURCE_DIR} holds no zerivo.exe"
!endif
; Windows version resources need four numbers: 2.3.0 -> 2.3.0.0.
!searchparse /noerrors "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR "." VERSION_PATCH
!ifndef VERSION_PATCH
  !error "VERSION must look like 2.3.0, not '${VERSION}'"
!endif

!define PRODUCT "Zerivo OCR"
!define PRODUCT_CN "Zerivo OCR 屏幕识别助手"
!define COMPANY "Zerivo"
!define EXE "zerivo.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZerivoOCR"
!define MENU_DIR "$SMPROGRAMS\${PRODUCT}"
!define CONFIG_DIR "$APPDATA\ZerivoOCR"

Name "${PRODUCT_CN}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ZerivoOCR"
; An update goes where the last install went, unless /D= says otherwise.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"
VIFileVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT_CN} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© ${COMPANY}"

; A running zerivo.exe cannot be opened for writing: better to stop here than to leave a
; half-replaced program folder behind. Opening for append changes nothing in the file.
; Silent runs answer "cancel", so they end with exit code 2.
!macro DEFINE_CHECK_NOT_RUNNING UN ACTION
Function ${UN}CheckNotRunning
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    DetailPrint "无法${ACTION} $INSTDIR\${EXE}"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "无法${ACTION} $INSTDIR\${EXE}，${PRODUCT} 可能正在运行。$\r$\n$\r$\n请先退出 ${PRODUCT}，再点击“重试”。" \
      /SD IDCANCEL IDRETRY continue
    SetErrorLevel 2
    Abort
    continue:
  ${Loop}
FunctionEnd
!macroend
!insertmacro DEFINE_CHECK_NOT_RUNNING "" "覆盖"
!insertmacro DEFINE_CHECK_NOT_RUNNING "un." "删除"

; The uninstaller removes the install folder as a whole, so only an empty folder or one of
; an earlier install is accepted; the configuration folder never is.
; $0 gets the reason to refuse, or "" when the folder will do.
Function CheckTargetDir
  StrCpy $0 ""
  ${DirState} "$INSTDIR" $1
  ${If} "$INSTDIR" == "${CONFIG_DIR}"
    StrCpy $0 "$INSTDIR 是 ${PRODUCT} 保存设置的文件夹，不能安装到这里。"
  ${ElseIf} $1 == 1
  ${AndIfNot} ${FileExists} "$INSTDIR\${EXE}"
  ${AndIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    StrCpy $0 "$INSTDIR 不是空文件夹。卸载时会删除整个安装文件夹，请选择一个空文件夹或新文件夹。"
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
FunctionEnd

Function DirectoryLeave
  Call CheckTargetDir
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT} 主程序" SecProgram
  SectionIn RO
  ; Silent installs skip the directory page: check the folder here as well.
  Call CheckTargetDir
  ${If} $0 != ""
    DetailPrint "$0"
    MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call CheckNotRunning

  SetOutPath "$INSTDIR"
  File /r "${SOURCE_DIR}/*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Shortcuts start in $OUTDIR, the install folder.
  CreateDirectory "${MENU_DIR}"
  CreateShortcut "${MENU_DIR}\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  CreateShortcut "${MENU_DIR}\卸载 ${PRODUCT}.lnk" "$INSTDIR\${UNINSTALLER}"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; What is really there (an update may have left files of its own), in KB.
  ${GetSize} "$INSTDIR" "/S=0K /G=1" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "桌面快捷方式" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "${PRODUCT} 程序文件、开始菜单快捷方式和卸载程序。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个 ${PRODUCT} 快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Call un.CheckNotRunning

  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "${MENU_DIR}\${PRODUCT}.lnk"
  Delete "${MENU_DIR}\卸载 ${PRODUCT}.lnk"
  RMDir "${MENU_DIR}"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ; Only a folder that still looks like this program's is removed whole; the installer
  ; refuses to install into anything else. ${CONFIG_DIR} is never touched.
  ${If} ${FileExists} "$INSTDIR\${EXE}"
  ${AndIf} "$INSTDIR" != "${CONFIG_DIR}"
    SetOutPath "$TEMP"
    RMDir /r "$INSTDIR"
  ${Else}
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
  ${EndIf}
SectionEnd
