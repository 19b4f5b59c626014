; Installer of Envio Tessivo for Windows (NSIS 3, Unicode), made by
; scripts/windows/instalador from the files gathered in build-win/bin.
; Defines given by that script: VERSION, ORIGEN (folder to install),
; RECURSOS (share/tessivo/resources), ICONO (.ico), SALIDA (setup .exe).
Target amd64-unicode   ; a 64-bit program: a 64-bit installer (Wine without its 32-bit half runs it too)
SetCompressor /SOLID lzma
RequestExecutionLevel user   ; MultiUser raises it when installing for every user

!define NOMBRE "Envio Tessivo"
!define EDITOR "Quorvex Software"
!define CLAVE "EnvioTessivo"
!define DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\${CLAVE}"
!define PROGRAMA "tessivo.exe"

Name "${NOMBRE}"
OutFile "${SALIDA}"
BrandingText "${NOMBRE} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${NOMBRE}"
VIAddVersionKey /LANG=0 "CompanyName" "${EDITOR}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de ${NOMBRE}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${EDITOR}"

; Per machine into Program Files by default; per user (no administrator
; rights) as an option on its own page or with /CurrentUser.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${NOMBRE}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${DESINSTALAR}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INIT_TEXT_ADMINREQUIRED "$(^Caption) necesita permisos de administrador."
!define MULTIUSER_INIT_TEXT_POWERREQUIRED "$(^Caption) necesita al menos permisos de usuario avanzado."
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "Su cuenta no tiene permisos para instalar $(^Name) para todos los usuarios de este equipo."
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define MUI_ICON "${ICONO}"
!define MUI_UNICON "${ICONO}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAMA}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${NOMBRE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

; The running program: its main window is up (title "Envio Tessivo"), or
; its .exe cannot be opened for writing (Windows keeps a running program's
; image locked; it would let it be renamed). Asks to close it first, as the
; update dialog promises; silently, ends without installing, with code 2.
!macro ESPERAR_CIERRE UN
Function ${UN}EsperarCierre
  ${Do}
    StrCpy $1 ""
    FindWindow $0 "" "${NOMBRE}"
    ${If} $0 <> 0
      StrCpy $1 "abierto"
    ${ElseIf} ${FileExists} "$INSTDIR\${PROGRAMA}"
      ClearErrors
      FileOpen $2 "$INSTDIR\${PROGRAMA}" a
      ${If} ${Errors}
        StrCpy $1 "abierto"
      ${Else}
        FileClose $2
      ${EndIf}
    ${EndIf}
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${NOMBRE} está abierto. Ciérrelo y pulse Reintentar para continuar." /SD IDCANCEL IDRETRY reintentar
    SetErrorLevel 2
    Abort
    reintentar:
  ${Loop}
FunctionEnd
!macroend
!insertmacro ESPERAR_CIERRE ""
!insertmacro ESPERAR_CIERRE "un."

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  StrCpy $0 $INSTDIR   ; /D= given on the command line wins
  !insertmacro MULTIUSER_INIT
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${NOMBRE}" SecPrograma
  SectionIn RO
  Call EsperarCierre
  SetOutPath "$INSTDIR"
  ; An upgrade replaces the program's files; the data folder
  ; (%LOCALAPPDATA%\Tessivo), the vault and the stored password are elsewhere.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\tls"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\translations"
  RMDir /r "$INSTDIR\resources"
  Delete "$INSTDIR\*.dll"
  File /r /x "tests_*.exe" /x "tessivo-capturas.exe" /x "tessivo-fixtures.exe" /x "Qt6Test.dll" /x "*.pdb" "${ORIGEN}\*.*"
  SetOutPath "$INSTDIR\resources"
  File /r "${RECURSOS}\*.*"
  SetOutPath "$INSTDIR"
  File "/oname=tessivo.ico" "${ICONO}"
  WriteUninstaller "$INSTDIR\desinstalar.exe"

  CreateShortCut "$SMPROGRAMS\${NOMBRE}.lnk" "$INSTDIR\${PROGRAMA}" "" "$INSTDIR\tessivo.ico"

  WriteRegStr SHCTX "${DESINSTALAR}" "DisplayName" "${NOMBRE}"
  WriteRegStr SHCTX "${DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${DESINSTALAR}" "Publisher" "${EDITOR}"
  WriteRegStr SHCTX "${DESINSTALAR}" "DisplayIcon" "$INSTDIR\tessivo.ico"
  WriteRegStr SHCTX "${DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${DESINSTALAR}" "NoModify" 1
  WriteRegDWORD SHCTX "${DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${DESINSTALAR}" "EstimatedSize" $0
SectionEnd

Section /o "Acceso directo en el escritorio" SecEscritorio
  CreateShortCut "$DESKTOP\${NOMBRE}.lnk" "$INSTDIR\${PROGRAMA}" "" "$INSTDIR\tessivo.ico"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPrograma} "El programa, sus bibliotecas y el acceso en el menú Inicio."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecEscritorio} "Un acceso directo a ${NOMBRE} en el escritorio."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  Call un.EsperarCierre
  Delete "$SMPROGRAMS\${NOMBRE}.lnk"
  Delete "$DESKTOP\${NOMBRE}.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey SHCTX "${DESINSTALAR}"
  ; The data folder only when the user says so (No by default, and silently
  ; kept); the vault ("C:\Documentos Fiscales" or wherever it was put) never.
  SetShellVarContext current
  ${If} ${FileExists} "$LOCALAPPDATA\Tessivo\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "¿Eliminar también los datos de ${NOMBRE} ($LOCALAPPDATA\Tessivo): clientes, plantillas, historial y ajustes?$\n$\nLos documentos de la bóveda no se tocan." \
      /SD IDNO IDNO conservar
    RMDir /r "$LOCALAPPDATA\Tessivo"
    conservar:
  ${EndIf}
SectionEnd
