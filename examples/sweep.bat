@echo off
rem Embeds henon.dat with the dimension 2 and each delay given on the command
rem line (1 to 5 when none is given), one output file each: henon-tau1.dat,
rem henon-tau2.dat, ... Old outputs are removed first, since delay-embed never
rem overwrites a file. A failed run is reported with its status and its
rem output file is removed: it holds no whole matrix (delay-embed creates the
rem file before it builds the first row, so even a delay that it refuses
rem leaves an empty file behind). The batch file ends with status 1 when any
rem run failed, 0 otherwise.
rem
rem   sweep            the delays 1 2 3 4 5
rem   sweep 1 10 100   the delays 1, 10 and 100
rem
rem delay-embed ends a failure with the status 0xC0000000 + the number of its
rem diagnostic, which ERRORLEVEL shows as a negative number: "if errorlevel 1"
rem is never true for it, so the status is compared with 0 instead.
setlocal
set delays=%*
if "%delays%"=="" set delays=1 2 3 4 5
set failed=0
for %%t in (%delays%) do call :embed %%t
if %failed% neq 0 (
  echo %failed% run^(s^) failed
  exit /b 1
)
echo every run succeeded
exit /b 0

rem One run: the answers go to a file named in FOR_READ, one per line (the
rem redirection comes first, so that "echo 2" is not read as "echo" with
rem standard error redirected).
:embed
set out=henon-tau%1.dat
if exist %out% del %out%
> sweep-answers.txt echo 2000
>>sweep-answers.txt echo henon.dat
>>sweep-answers.txt echo %out%
>>sweep-answers.txt echo 2
>>sweep-answers.txt echo %1
set FOR_READ=sweep-answers.txt
delay-embed.exe > nul
set status=%ERRORLEVEL%
set FOR_READ=
del sweep-answers.txt
if %status% neq 0 (
  echo delay %1 failed with status %status%
  if exist %out% del %out%
  set /a failed+=1
)
exit /b 0
