@echo off
rem Builds the example site without make: every page of paginas\ expanded with macros.txt
rem into salida\ (or the folder OUT names), one folixa-deps run per page, which also writes
rem the page's make rule (salida\PAGE.html.d), and the files of estaticos\ copied beside
rem them. folixa-deps is the one on the PATH, or the one FOLIXA_DEPS names. Each page's
rem findings show as it is built; a page whose run fails is deleted, and the build ends with
rem status 1.
setlocal
if "%OUT%"=="" set "OUT=salida"
if "%FOLIXA_DEPS%"=="" set "FOLIXA_DEPS=folixa-deps"
if not exist "%OUT%" mkdir "%OUT%"
set "failed=0"
for %%p in (paginas\*.txt) do (
  "%FOLIXA_DEPS%" "%%p" macros.txt "%OUT%\%%~np.html" > "%OUT%\%%~np.html.d"
  if errorlevel 1 (
    set "failed=1"
    del "%OUT%\%%~np.html" 2> nul
  )
)
copy /y estaticos\*.* "%OUT%\" > nul
if "%failed%"=="1" exit /b 1
exit /b 0
