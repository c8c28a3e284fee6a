; The Windows installer. scripts/package-windows calls makensis with
;   -DVERSION=<x.y[.z]>  -DSTAGE=<the portable folder>  -DOUTFILE=<the setup .exe>
; Per user, no administrator rights: the programs go to %LOCALAPPDATA%\Programs\QTX4720, the
; Apps & features entry to HKCU. /S installs (and uninstalls) silently; /D=<folder> (last on the
; command line) chooses another folder.
Unicode true
; A 64-bit installer for 64-bit programs (and a Wine without 32-bit support can run it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION | STAGE | OUTFILE
  !error "VERSION, STAGE and OUTFILE must be defined"
!endif
!define PRODUCT "QTX4720"
!define PUBLISHER "Loremark Microsystems GmbH"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qtx4720"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

; VIProductVersion wants four numbers.
!searchparse /noerrors "${VERSION}.0.0.0" "" V1 "." V2 "." V3 "."
VIProductVersion "${V1}.${V2}.${V3}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} evaluation tool setup"
VIAddVersionKey "LegalCopyright" "MIT License"

!include "MUI2.nsh"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\qtx4720.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What is installed, and so what the uninstaller removes: these files and nothing else, so that
; files a user keeps in the folder survive (the folders go only when empty). DIR is "" or ends
; in a backslash.
!macro QTX_FILES VERB
  !insertmacro ${VERB} "" "qtx4720.exe"
  !insertmacro ${VERB} "" "qtx4720-cli.exe"
  !insertmacro ${VERB} "" "AtUsbHid.dll"
  !insertmacro ${VERB} "" "demo.cmd"
  !insertmacro ${VERB} "" "README.txt"
  !insertmacro ${VERB} "" "LICENSE.txt"
  !insertmacro ${VERB} "sim\" "AtUsbHid.dll"
!macroend
!macro QTX_INSTALL DIR FILE
  SetOutPath "$INSTDIR\${DIR}"
  File "/oname=${FILE}" "${STAGE}\${DIR}${FILE}"
!macroend
!macro QTX_REMOVE DIR FILE
  Delete "$INSTDIR\${DIR}${FILE}"
!macroend

Section "Install"
  !insertmacro QTX_FILES QTX_INSTALL
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\qtx4720.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT} (simulated board).lnk" "$INSTDIR\demo.cmd" "" \
    "$INSTDIR\qtx4720.exe" 0 SW_SHOWMINIMIZED

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qtx4720.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro QTX_FILES QTX_REMOVE
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\sim"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT} (simulated board).lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
