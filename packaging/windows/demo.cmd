@echo off
rem Starts the window on the simulated board. The program loads AtUsbHid.dll from beside itself
rem first, so it runs here as a copy beside the simulated board, in a folder of its own.
setlocal
set "demo=%LOCALAPPDATA%\qtx4720\demo"
if not exist "%demo%\" mkdir "%demo%"
if errorlevel 1 goto failed
copy /y "%~dp0qtx4720.exe" "%demo%\qtx4720.exe" >nul
if errorlevel 1 goto failed
copy /y "%~dp0sim\AtUsbHid.dll" "%demo%\AtUsbHid.dll" >nul
if errorlevel 1 goto failed
start "" "%demo%\qtx4720.exe" %*
exit /b 0
:failed
echo demo: could not prepare %demo% 1>&2
exit /b 1
