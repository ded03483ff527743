@echo off
rem Drop files or folders of the disc on this file, or double-click it to
rem pick one: qzt2bmp.exe converts them into the work folder WORK beside it.
"%~dp0qzt2bmp.exe" --wait -o "%~dp0WORK" %*
setlocal EnableDelayedExpansion
set status=!errorlevel!
rem Started by a drop or a double click (cmd /c), the command line may go on
rem past a & in a dropped name that Windows left unquoted: the exit ends it
rem here, so that nothing of it runs. Typed in a console, back to it.
if "!cmdcmdline!" == "" exit !status!
if /i not "!cmdcmdline:/c =!" == "!cmdcmdline!" exit !status!
exit /b !status!
