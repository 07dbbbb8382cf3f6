#!/bin/sh
# Runs a Windows program under Wine: wine_run.sh PROGRAM [ARGUMENTS...]
# (WINEPREFIX and WINEDEBUG come from the caller). The Wine server is started
# first to stay 30 s after its last client, instead of the 3 s it keeps when
# a program starts it: programs started one after another would otherwise now
# and then reach a server that is just shutting down ("wine client error:
# recvmsg: Connection reset by peer"). When a server runs already, this step
# does nothing.
wineserver -p30 >/dev/null 2>&1 || true
exec wine "$@"
