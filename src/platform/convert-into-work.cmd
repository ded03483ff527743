@echo off
rem Drop files or folders of the disc on this file, or double-click it to
rem pick one: qzt2bmp.exe converts them into the work folder WORK beside it.
rem The exit stops here whatever a dropped name holds (cmd reads a & in one
rem without spaces as the start of another command).
"%~dp0qzt2bmp.exe" --wait -o "%~dp0WORK" %*
exit %errorlevel%
