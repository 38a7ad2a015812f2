#!/usr/bin/env bash
# Checks that the storage engine shows nothing itself: no file under
# src/engine names a message box, a requester or their buttons and answers.
# The engine leaves its report in `lastError` and hands what a person must
# read to the notice hook (engine/upward_calls.h), which the program fills.
#
#   check_engine_notices.sh <source dir>
#
# Prints every offending line and exits with 1 when there is one.
set -euo pipefail

source_dir=$1
cd "$source_dir"
if grep -rnE '\b(ShowMessage|MessageRequester|MessageButtons|MessageAnswer|ScriptMessageAnswers)\b' \
     src/engine --include='*.h' --include='*.cpp'; then
  echo "An engine file shows a message: set lastError and hand the text to NotifyUser or AskUser."
  exit 1
fi
echo "engine notices: no engine file shows a message"
