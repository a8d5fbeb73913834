@echo off
rem Builds the example site without make, as its Makefile does: the macro file checked once
rem (an error in it stops the build before any page), then every page of paginas\ expanded
rem with macros.txt into salida\ (or the folder OUT names), one folixa-deps run per page,
rem which also writes the page's make rule (salida\PAGE.html.d), and the files of estaticos\
rem copied beside them. folixa-check and folixa-deps are the ones on the PATH, or those that
rem FOLIXA_CHECK and FOLIXA_DEPS name. Each page's findings show as it is built; a page with
rem an error is not written, and the build ends with status 1.
setlocal
if "%OUT%"=="" set "OUT=salida"
if "%FOLIXA_CHECK%"=="" set "FOLIXA_CHECK=folixa-check"
if "%FOLIXA_DEPS%"=="" set "FOLIXA_DEPS=folixa-deps"
if not exist "%OUT%" mkdir "%OUT%"
"%FOLIXA_CHECK%" macros.txt
if errorlevel 1 exit /b 1
set "failed=0"
for %%p in (paginas\*.txt) do (
  "%FOLIXA_DEPS%" -fmacros-checked "%%p" macros.txt "%OUT%\%%~np.html" > "%OUT%\%%~np.html.d"
  if errorlevel 1 set "failed=1"
)
copy /y estaticos\*.* "%OUT%\" > nul
if "%failed%"=="1" exit /b 1
exit /b 0
