@echo off
rem Double-click this file to put every edit in the work folder WORK beside
rem it back: bmp2qzt.exe writes the game's files, rebuilt, into WORK.
"%~dp0bmp2qzt.exe" --wait "%~dp0WORK"
setlocal EnableDelayedExpansion
set status=!errorlevel!
if "!cmdcmdline!" == "" exit !status!
if /i not "!cmdcmdline:/c =!" == "!cmdcmdline!" exit !status!
exit /b !status!
