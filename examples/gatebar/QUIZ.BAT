@ECHO OFF
REM QUIZ.BAT - the quiz door for the caller on node 1, one caller at a time.
REM PCBoard 14.x runs a door's batch file in the node's directory; each node
REM has its own copy with its own NODEDIR. GATEBAR.CFG is in C:\PCB, one line
REM a node: C:\PCB\NODE1\ and so on.
SET NODEDIR=C:\PCB\NODE1
SET DOORDIR=C:\PCB\DOORS\QUIZ
CD \PCB
GATEBAR LOCK %DOORDIR% %NODEDIR%
REM IF ERRORLEVEL n holds for n and above, so the codes are tested from the
REM top. A failed file operation ends GATEBAR with its DOS error number, and
REM "Runtime error NNN" on the screen; 5 and above land in FAILED, while 2, 3
REM and 4 look like GATEBAR's own codes below.
IF ERRORLEVEL 5 GOTO FAILED
IF ERRORLEVEL 4 GOTO WRONG
IF ERRORLEVEL 3 GOTO NODROP
IF ERRORLEVEL 2 GOTO NOTABLE
IF ERRORLEVEL 1 GOTO INUSE
CD %DOORDIR%
QUIZ.EXE %NODEDIR%\PCBOARD.SYS
CD \PCB
GATEBAR UNLOCK %DOORDIR%
GOTO DONE
:INUSE
ECHO Another caller is in this door right now. Please try again later.
GOTO DONE
:NOTABLE
ECHO This door is not set up yet (no node table). Please tell the sysop.
GOTO DONE
:NODROP
ECHO Your node's drop file was not found. Please tell the sysop.
GOTO DONE
:WRONG
ECHO The door is set up wrongly. Please tell the sysop.
GOTO DONE
:FAILED
ECHO The door is not available right now. Please tell the sysop.
:DONE
SET NODEDIR=
SET DOORDIR=
REM Back to PCBoard, as every door batch file ends.
CD \PCB
BOARD
